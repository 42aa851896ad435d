// Rules behind the keyboard, the wheel and the periodic tick, over plain
// values: the key table, the volume step on the 5 % grid, and the tick's
// time limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace tallowmere {

// Virtual-key codes the key table uses (the values of VK_*; letters are
// their upper-case ASCII codes).
namespace key {
inline constexpr std::uint32_t Return = 0x0D;
inline constexpr std::uint32_t Escape = 0x1B;
inline constexpr std::uint32_t Up = 0x26;
inline constexpr std::uint32_t Down = 0x28;
inline constexpr std::uint32_t F11 = 0x7A;
}  // namespace key

enum class KeyAction : std::uint8_t {
    None,  // default handling
    ToggleFullscreen,
    LeaveFullscreen,
    VolumeUp,
    VolumeDown,
    ToggleFrame,
    ToggleInfo,
    ToggleMute,
    Screenshot,
    ToggleTopmost,
};

struct KeyBinding {
    std::uint32_t key;
    bool with_alt;     // acts as a system key (Alt held)
    bool without_alt;  // acts as a plain key
    KeyAction action;
};

// The shortcut table; the menu shows the same keys.
std::span<const KeyBinding> key_bindings() noexcept;
// What a key press does; None for every key and Alt state not in the table.
KeyAction key_action(std::uint32_t vk, bool alt) noexcept;

inline constexpr float kVolumeStep = 0.05f;

// New volume after a change by `delta`: rounded to the 5 % grid (halves away
// from zero), clamped to 0..1. A current value that is not a number counts as 0.
float stepped_volume(float current, float delta) noexcept;
// Volume change of a wheel rotation: 0.05 per notch of 120.
float wheel_volume_delta(std::int16_t wheel_delta) noexcept;

using SteadyTime = std::chrono::steady_clock::time_point;

// Strictly more than `limit` has passed since `since`; a clock reading
// earlier than `since` counts as no time at all.
bool more_than(SteadyTime now, SteadyTime since, std::chrono::steady_clock::duration limit) noexcept;

inline constexpr std::chrono::seconds kSaveDelay{2};
inline constexpr std::chrono::seconds kPointerHideDelay{2};
// The start hint fades out for this long after its deadline.
inline constexpr std::chrono::milliseconds kHintFade{600};

// Whether the tick must keep waking the render thread: a toast is up, or the
// start hint (with its fade) is still on screen.
bool texts_on_screen(SteadyTime now, bool toast_present, SteadyTime hint_until) noexcept;

}  // namespace tallowmere
