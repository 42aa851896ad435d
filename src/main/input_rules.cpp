#include "main/input_rules.h"

#include <algorithm>
#include <cmath>

namespace tallowmere {
namespace {

constexpr KeyBinding kBindings[] = {
    {key::F11, true, true, KeyAction::ToggleFullscreen}, {key::Return, true, false, KeyAction::ToggleFullscreen},
    {'F', false, true, KeyAction::ToggleFullscreen},     {key::Escape, true, true, KeyAction::LeaveFullscreen},
    {key::Up, true, true, KeyAction::VolumeUp},          {key::Down, true, true, KeyAction::VolumeDown},
    {'B', false, true, KeyAction::ToggleFrame},          {'I', false, true, KeyAction::ToggleInfo},
    {'M', false, true, KeyAction::ToggleMute},           {'S', false, true, KeyAction::Screenshot},
    {'T', false, true, KeyAction::ToggleTopmost},
};

}  // namespace

std::span<const KeyBinding> key_bindings() noexcept { return kBindings; }

// The first matching row wins; letter rows work because a letter's virtual-key code is its
// uppercase character.
KeyAction key_action(std::uint32_t vk, bool alt) noexcept {
    for (const KeyBinding& b : kBindings)
        if (b.key == vk && (alt ? b.with_alt : b.without_alt)) return b.action;
    return KeyAction::None;
}

float stepped_volume(float current, float delta) noexcept {
    if (std::isnan(current)) current = 0.0f;
    // Snaps to twentieths: 0.50 + 0.02 gives 10.4, rounds to 10 and stays at 0.50.
    const float v = std::round((delta + current) * 20.0f) / 20.0f;
    // A NaN delta gets this far, and clamp would pass it through.
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

float wheel_volume_delta(std::int16_t wheel_delta) noexcept {
    return static_cast<float>(wheel_delta) / 120.0f * kVolumeStep;
}

// Exactly `limit` is not yet more; a `since` after `now` gives false.
bool more_than(SteadyTime now, SteadyTime since, std::chrono::steady_clock::duration limit) noexcept {
    return now > since && now - since > limit;
}

// The hint counts until its fade ends, that instant excluded.
bool texts_on_screen(SteadyTime now, bool toast_present, SteadyTime hint_until) noexcept {
    return toast_present || now < hint_until + kHintFade;
}

}  // namespace tallowmere
