// The user's choices and the per-device profiles, and the rules over them.
// Owned by the window thread (one copy in MainWindow); other threads get
// copies of what they need. The file form lives in settings_json.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/choices.h"

namespace tallowmere {

struct DeviceSettings {
    std::optional<std::string> name;
    std::optional<ModeChoice> mode;
    Matrix matrix = Matrix::Auto;
    RangeChoice range = RangeChoice::Auto;
    Transfer hdr = Transfer::Auto;
    DeinterlaceChoice deinterlace = DeinterlaceChoice::Auto;
    AspectChoice aspect = AspectChoice::Auto;
    AudioChannelsChoice audio_channels = AudioChannelsChoice::AsDelivered;

    // No name, no mode, every choice at its default (auto, the channels as
    // delivered): such a profile is never stored.
    bool is_default() const { return *this == DeviceSettings{}; }
    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};

// Normal (restored) window rectangle: left, top, width, height.
struct WindowRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct Settings {
    std::optional<std::string> device;              // pinned symbolic link, as enumerated
    std::map<std::string, DeviceSettings> devices;  // profile key -> profile (std::string orders by bytes)
    AudioSourceChoice audio_source;
    std::optional<std::string> audio_output;
    float volume = 1.0f;
    bool muted = false;
    bool topmost = false;
    bool info = false;
    Scaling scaling = Scaling::Smooth;  // "sharp" in the file
    bool tearing = false;
    bool borderless = false;
    std::optional<WindowRect> window;
    bool maximized = false;
    bool fullscreen = false;
    std::uint32_t hint_shown = 0;

    friend bool operator==(const Settings&, const Settings&) = default;
};

DeviceSettings profile_for(const Settings& s, std::string_view link);
// Stores the profile under the link's key; a default profile removes the entry.
void store_profile(Settings& s, std::string_view link, const DeviceSettings& p);
// "{name} ({windows name})" when the profile has a non-blank name, else the Windows name.
std::string display_name(const Settings& s, std::string_view link, std::string_view windows_name);

// Mode map handed to the capture thread: profile key -> pinned mode.
std::map<std::string, ModeChoice> mode_map(const Settings& s);

}  // namespace tallowmere
