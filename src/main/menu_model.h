// The context menu as plain data: what the menu shows for a snapshot of the
// program's state, and what a chosen item id means. The Windows side
// (main/win/context_menu.cpp) turns the tree into an HMENU, tracks it and
// carries the decoded command out; everything that can be decided without
// a window is decided here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/types.h"
#include "capture/types.h"
#include "main/settings.h"
#include "render/display_options.h"

namespace tallowmere {

// Item ids. The id carries the meaning; 0 is "no command" (the menu was
// dismissed) and the id of the texts that cannot be chosen.
namespace menu_id {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t FullScreen = 1;
inline constexpr std::uint32_t Topmost = 2;
inline constexpr std::uint32_t Sound = 3;
inline constexpr std::uint32_t Info = 4;
inline constexpr std::uint32_t Smooth = 5;  // the Scaling group: Smooth + the value
inline constexpr std::uint32_t Sharp = 6;
inline constexpr std::uint32_t Tearing = 7;
inline constexpr std::uint32_t HalfSize = 8;
inline constexpr std::uint32_t OriginalSize = 9;
inline constexpr std::uint32_t Quit = 10;
inline constexpr std::uint32_t Frame = 11;
inline constexpr std::uint32_t Screenshot = 12;
inline constexpr std::uint32_t ScreenshotFolder = 13;
inline constexpr std::uint32_t DoubleSize = 14;
inline constexpr std::uint32_t RemoveBlackBars = 15;
inline constexpr std::uint32_t NameCard = 16;
inline constexpr std::uint32_t VolumeFirst = 100;  // 100 %, 75 %, 50 %, 25 %, 10 %
inline constexpr std::uint32_t VideoAuto = 200;
inline constexpr std::uint32_t VideoFirst = 201;
// The groups of the profile's choices: the base + the value.
inline constexpr std::uint32_t AspectBase = 300;
inline constexpr std::uint32_t MatrixBase = 320;
inline constexpr std::uint32_t RangeBase = 330;
inline constexpr std::uint32_t HdrBase = 340;
inline constexpr std::uint32_t DeinterlaceBase = 350;
inline constexpr std::uint32_t AudioChannelsBase = 360;  // AudioChannelsChoice value = id − 360
inline constexpr std::uint32_t ModeAuto = 400;
inline constexpr std::uint32_t ModeFirst = 401;
inline constexpr std::uint32_t SourceAuto = 600;
inline constexpr std::uint32_t SourceOff = 601;
inline constexpr std::uint32_t SourceFirst = 602;
inline constexpr std::uint32_t OutputDefault = 800;
inline constexpr std::uint32_t OutputFirst = 801;
}  // namespace menu_id

// How many entries each list may show before its ids would run into the
// next range (video devices 201..299, sound sources 602..799). Outputs have
// no range above them; they stop where ids would leave 16 bits, the width
// WM_COMMAND carries. Longer lists are cut: the rest is not shown.
inline constexpr std::size_t kMaxMenuModes = 48;
inline constexpr std::size_t kMaxMenuVideoDevices = menu_id::AspectBase - menu_id::VideoFirst;
inline constexpr std::size_t kMaxMenuSources = menu_id::OutputDefault - menu_id::SourceFirst;
inline constexpr std::size_t kMaxMenuOutputs = 0xFFFF - menu_id::OutputDefault;

// The five volume items, in menu order.
inline constexpr float kMenuVolumes[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.1f};

// Everything the menu shows, copied when it opens (each part under its own
// lock, one after the other) and dropped once the command has run.
struct MenuSnapshot {
    // Capture status.
    std::vector<NativeType> offered;         // media types of the open device, in enumeration order
    std::optional<VideoDevice> open_device;  // Windows name and link
    std::optional<NativeType> in_use;        // the media type in use
    std::optional<ColorInfo> colour;         // the signal's colour description
    // Audio record.
    std::optional<AudioEndpoint> found_source;  // the source in use (what matching found under Auto)
    float volume = 1.0f;
    bool muted = false;
    // SharedState.
    DisplayOptions options;
    bool tearing_supported = false;
    // Listed afresh, in enumeration order.
    std::vector<VideoDevice> devices;
    std::vector<AudioEndpoint> sources;  // audio capture endpoints
    std::vector<AudioEndpoint> outputs;  // audio render endpoints
    // MainWindow: the device of the last tick, whose profile the menu edits.
    std::optional<std::string> device_key;
};

enum class MenuMark : std::uint8_t { None, Check, Radio };

struct MenuItem {
    enum class Kind : std::uint8_t { Command, Separator, Submenu };
    Kind kind = Kind::Command;
    std::uint32_t id = menu_id::None;
    std::string text;
    MenuMark mark = MenuMark::None;  // Radio: one of a group, at most one of which is marked
    bool marked = false;             // the check mark or radio bullet shows
    bool grayed = false;
    std::vector<MenuItem> items;  // Submenu only

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The offered media types as the Format submenu lists them: one entry per
// size and rate (rates within 0.01 are the same), keeping the strictly
// higher subtype_weight (the earlier type among equals); larger pixel count
// first, then higher rate, otherwise in offered order; at most 48.
std::vector<NativeType> menu_modes(const std::vector<NativeType>& offered);

// "1920 × 1080  ·  60 Hz  ·  NV12", "3840 × 2160  ·  59,94 Hz  ·  P010 HDR".
std::string mode_label(const NativeType& type);

// The ModeChoice a Format entry pins.
ModeChoice mode_choice_of(const NativeType& type);

// The whole menu tree, top level first.
std::vector<MenuItem> build_menu_tree(const MenuSnapshot& snap, const Settings& settings);

// A value of one of the choices a device's profile holds; its type says
// which member it sets.
using ProfileChoice = std::variant<AspectChoice, Matrix, RangeChoice, Transfer, DeinterlaceChoice>;

// What a chosen id means, with everything the effect needs taken from the
// snapshot the menu was built from.
namespace menu_command {
struct SetFullscreen {
    bool on;
    friend bool operator==(const SetFullscreen&, const SetFullscreen&) = default;
};
struct ToggleTopmost {
    friend bool operator==(const ToggleTopmost&, const ToggleTopmost&) = default;
};
struct ToggleFrame {
    friend bool operator==(const ToggleFrame&, const ToggleFrame&) = default;
};
struct ToggleSound {
    friend bool operator==(const ToggleSound&, const ToggleSound&) = default;
};
struct ToggleInfo {
    friend bool operator==(const ToggleInfo&, const ToggleInfo&) = default;
};
struct SetTearing {
    bool on;
    friend bool operator==(const SetTearing&, const SetTearing&) = default;
};
struct SetScaling {
    Scaling value;
    friend bool operator==(const SetScaling&, const SetScaling&) = default;
};
struct SizePreset {
    float factor;
    friend bool operator==(const SizePreset&, const SizePreset&) = default;
};
struct RemoveBlackBars {
    friend bool operator==(const RemoveBlackBars&, const RemoveBlackBars&) = default;
};
struct Screenshot {
    friend bool operator==(const Screenshot&, const Screenshot&) = default;
};
struct OpenScreenshotFolder {
    friend bool operator==(const OpenScreenshotFolder&, const OpenScreenshotFolder&) = default;
};
struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};
struct NameCard {
    VideoDevice device;
    friend bool operator==(const NameCard&, const NameCard&) = default;
};
struct SetVolume {
    float value;
    friend bool operator==(const SetVolume&, const SetVolume&) = default;
};
// card_name: the open device's Windows name, empty when none was open.
struct SetSoundSource {
    AudioSourceChoice choice;
    std::string card_name;
    friend bool operator==(const SetSoundSource&, const SetSoundSource&) = default;
};
struct SetSoundOutput {
    std::optional<std::string> id;  // absent = Windows default device
    friend bool operator==(const SetSoundOutput&, const SetSoundOutput&) = default;
};
struct SetVideoDevice {
    std::optional<std::string> link;  // as listed; absent = automatic
    friend bool operator==(const SetVideoDevice&, const SetVideoDevice&) = default;
};
struct SetMode {
    std::optional<ModeChoice> mode;  // absent = automatic
    friend bool operator==(const SetMode&, const SetMode&) = default;
};
struct SetPicture {
    ProfileChoice choice;
    friend bool operator==(const SetPicture&, const SetPicture&) = default;
};
// The current device's channel choice.
struct SetAudioChannels {
    AudioChannelsChoice value;
    friend bool operator==(const SetAudioChannels&, const SetAudioChannels&) = default;
};
}  // namespace menu_command

using MenuCommand =
    std::variant<std::monostate, menu_command::SetFullscreen, menu_command::ToggleTopmost, menu_command::ToggleFrame,
                 menu_command::ToggleSound, menu_command::ToggleInfo, menu_command::SetTearing, menu_command::SetScaling,
                 menu_command::SizePreset, menu_command::RemoveBlackBars, menu_command::Screenshot,
                 menu_command::OpenScreenshotFolder, menu_command::Quit, menu_command::NameCard, menu_command::SetVolume,
                 menu_command::SetSoundSource, menu_command::SetSoundOutput, menu_command::SetVideoDevice,
                 menu_command::SetMode, menu_command::SetPicture, menu_command::SetAudioChannels>;

// The command of an id in the menu built from `snap`; std::monostate for 0,
// for ids in no range and for list ids beyond what the menu showed.
MenuCommand decode_menu_command(std::uint32_t id, const MenuSnapshot& snap);

// Sets the one member of the profile that the choice's type names.
void apply_picture_choice(DeviceSettings& profile, const menu_command::SetPicture& choice);

}  // namespace tallowmere
