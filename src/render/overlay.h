// The overlay texts drawn over the picture: what the render loop hands to
// the overlay rules, and what comes back. Everything here is a plain copy
// taken under the owners' locks by the render thread (see
// render/win/render_loop.cpp), so the rules run without any lock held.
//
// Seam: the render loop calls refresh_signal_text() at most every 250 ms and
// build_overlay_items() for every drawing; render/win/overlay_draw.cpp draws
// the result. The rules themselves live in overlay.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/types.h"
#include "capture/types.h"

namespace tallowmere {

struct OverlayItem {
    enum class Placement : std::uint8_t { TopLeft, Centre, Bottom };

    std::string text;    // UTF-8, lines separated by "\n"
    float opacity = 1;   // 0..1, multiplies text and box
    bool emphasised = false;
    Placement placement = Placement::TopLeft;

    friend bool operator==(const OverlayItem&, const OverlayItem&) = default;
};

// The Magewell signal hint, kept by the render loop between drawings.
struct SignalText {
    std::string text;  // empty: no hint
    std::optional<std::chrono::steady_clock::time_point> refreshed;
};

// Called by the loop at most every 250 ms with the raw Magewell signal state
// of CaptureStatus (0..3, 255 = none).
void refresh_signal_text(SignalText& s, std::uint8_t signal_state, std::chrono::steady_clock::time_point now);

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
    float shown_fps = 0;
    bool info = false;
    // From CaptureShared's status lock.
    CaptureStatus status;
    // From AudioShared (its lock nested inside the SharedState lock).
    AudioState audio_state;
    std::optional<std::string> audio_source_name;
    float audio_buffer_ms = 0;
    float volume = 1;
    bool muted = false;
    // From the render loop.
    bool fresh = false;  // frames_fresh()
    std::string signal_text;
};

// The toast is shown for 1.8 s; the loop clears an older one under the lock.
inline constexpr std::chrono::milliseconds kToastLife{1800};

// The items of one drawing, in drawing order.
std::vector<OverlayItem> build_overlay_items(const OverlayInputs& in);

}  // namespace tallowmere
