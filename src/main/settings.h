// The user's choices and the per-device profiles, and the rules over them.
// Owned by the window thread (one copy in MainWindow); other threads get
// copies of what they need. The file form lives in settings_json.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/choices.h"
#include "capture/types.h"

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
    std::optional<std::string> device;             // pinned symbolic link, as enumerated
    std::map<std::string, DeviceSettings> devices; // profile key -> profile (std::string orders by bytes)
    AudioSourceChoice audio_source;
    std::optional<std::string> audio_output;
    float volume = 1.0f;
    bool muted = false;
    bool topmost = false;
    bool info = false;
    bool sharp = false;
    bool tearing = false;
    bool borderless = false;
    std::optional<WindowRect> window;
    bool maximized = false;
    bool fullscreen = false;
    std::uint32_t hint_shown = 0;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// Text forms of the choice enumerations, as used in the file: one table per
// enumeration, the first entry being the default ("auto", "as_delivered"),
// read in both directions.
template <class E>
struct ChoiceText {
    E value;
    std::string_view text;
};
std::span<const ChoiceText<Matrix>> choice_texts(Matrix);
std::span<const ChoiceText<RangeChoice>> choice_texts(RangeChoice);
std::span<const ChoiceText<Transfer>> choice_texts(Transfer);
std::span<const ChoiceText<DeinterlaceChoice>> choice_texts(DeinterlaceChoice);
std::span<const ChoiceText<AspectChoice>> choice_texts(AspectChoice);
std::span<const ChoiceText<AudioChannelsChoice>> choice_texts(AudioChannelsChoice);

// A value that is not in the table (cast from a stray number) reads as the
// first entry, the default, rather than running off the table.
template <class E>
    requires requires(E v) { choice_texts(v); }
std::string_view to_text(E v) {
    const auto table = choice_texts(v);
    for (const auto& c : table)
        if (c.value == v) return c.text;
    return table.front().text;
}

// Exact, case-sensitive match; nullopt for any other text.
template <class E>
std::optional<E> choice_from_text(std::string_view text) {
    for (const auto& c : choice_texts(E{}))
        if (c.text == text) return c.value;
    return std::nullopt;
}

DeviceSettings profile_for(const Settings& s, std::string_view link);
// Stores the profile under the link's key; a default profile removes the entry.
void store_profile(Settings& s, std::string_view link, const DeviceSettings& p);
// "{name} ({windows name})" when the profile has a non-blank name, else the Windows name.
std::string display_name(const Settings& s, std::string_view link, std::string_view windows_name);

// Mode map handed to the capture thread: profile key -> pinned mode.
std::map<std::string, ModeChoice> mode_map(const Settings& s);

}  // namespace tallowmere
