// The overlay texts drawn over the picture: what the render loop hands to
// the overlay rules, and what comes back. Everything here is a plain copy
// taken under the owners' locks by the render thread (see
// render/win/render_loop_impl.h), so the rules run without any lock held.
//
// The render loop calls refresh_signal_text() at most every 250 ms and
// build_overlay_items() for every drawing; render/win/overlay_draw.cpp lays
// the result out (render/overlay_layout.h) and draws it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/types.h"
#include "capture/types.h"

namespace tallowmere {

struct OverlayItem {
    enum class Placement : std::uint8_t { TopLeft, Centre, Bottom };

    std::string text;   // UTF-8, lines separated by "\n"
    float opacity = 1;  // 0..1, multiplies text and box
    bool emphasised = false;
    Placement placement = Placement::TopLeft;

    friend bool operator==(const OverlayItem&, const OverlayItem&) = default;
};

// The Magewell signal hint, kept by the render loop between drawings.
struct SignalText {
    std::string text;  // empty: no hint
    std::optional<std::chrono::steady_clock::time_point> refreshed;
};

// The hint for the Magewell signal state of CaptureStatus (no signal, not
// supported, locking; none when locked or without a state), in the current
// language.
std::string_view magewell_signal_text(std::optional<SignalState> signal_state);

// Called by the loop at most every 250 ms with the Magewell signal state.
void refresh_signal_text(SignalText& s, std::optional<SignalState> signal_state,
                         std::chrono::steady_clock::time_point now);

// Copies of everything one drawing's items depend on.
struct OverlayInputs {
    std::chrono::steady_clock::time_point now{};
    // From SharedState (taken under its lock; an expired toast has already
    // been cleared there and arrives here as absent).
    std::string device_name;
    std::string colour_text;
    std::optional<std::string> toast_text;
    std::chrono::steady_clock::time_point toast_since{};
    std::chrono::steady_clock::time_point hint_until{};
    double refresh_hz = 0;
    float latency_ms = 0;
    float screen_latency_ms = 0;  // 0: the swap chain reports no statistics
    float shown_fps = 0;
    bool info = false;
    // From CaptureShared's status lock.
    CaptureStatus status;
    // From AudioShared (its lock nested inside the SharedState lock).
    AudioState audio_state;
    std::optional<std::string> audio_source_name;
    std::optional<AudioLevels> audio_levels;  // none before the stream's first packet
    float volume = 1;
    bool muted = false;
    // From the render loop.
    bool fresh = false;  // frames_fresh()
    std::string signal_text;
};

// A toast is shown for 1.8 s: fully for 1.4 s, then fading out over 0.4 s.
// The loop clears an older one under the SharedState lock.
inline constexpr std::chrono::milliseconds kToastLife{1800};
inline constexpr std::chrono::milliseconds kToastFade{400};

bool toast_expired(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now) noexcept;
// 1 up to an age of 1.4 s, then linearly down to 0 at 1.8 s.
float toast_opacity(std::chrono::steady_clock::duration age) noexcept;
// min(1, 2 x remaining seconds): the start hint fades over its last half second.
float hint_opacity(std::chrono::steady_clock::duration remaining) noexcept;

// The card's name for the messages: SharedState's device_name, else the
// friendly name in CaptureStatus, else empty.
std::string overlay_card_name(const std::string& device_name, const CaptureStatus& status);

// The state message (emphasised, centred) or the Magewell signal hint
// (normal, bottom); none while the picture runs without a hint.
std::optional<OverlayItem> status_item(const OverlayInputs& in);
// The info panel's lines, joined with "\n".
std::string info_panel_text(const OverlayInputs& in);
// The toast, else the start hint while it lasts.
std::optional<OverlayItem> toast_or_hint_item(const OverlayInputs& in);

// The items of one drawing, in drawing order: status or signal, info panel,
// toast or hint.
std::vector<OverlayItem> build_overlay_items(const OverlayInputs& in);

}  // namespace tallowmere
