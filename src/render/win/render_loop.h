// The render loop: one object per render thread, holding the loop state that
// lives between iterations (redraw wanted, the pending second field, the
// inputs of the last conversion, the statistics) and the RenderDevice.
//
// Thread: the render thread "zeichnen" only. Shared records are touched only
// to copy values in or out:
//   SharedState::lock      display options, texts, toast, statistics out
//     AudioShared::lock    nested inside it, only while copying for the overlay
//   SharedState::client_lock  client size (never together with the above)
//   CaptureShared::status_lock, the frame slot's own locks, one at a time
//   SharedState::quit, dpi, screenshot_requested, tearing_supported: atomics
//
// A template over its seams (render_seams.h): the program's loop is
// RenderLoop<NoSeams>, made in render_thread.cpp; the member definitions are
// in render_loop_impl.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/convert_params.h"
#include "render/deinterlace.h"
#include "base/failure_report.h"
#include "render/overlay.h"
#include "render/render_stats.h"
#include "render/screen_timing.h"
#include "render/win/log_file.h"
#include "render/win/render_device.h"
#include "render/win/render_seams.h"
#include "render/win/render_thread.h"

namespace tallowmere {

template <class Seams>
class RenderLoop {
public:
    RenderLoop(RenderInputs in, Seams& seams);
    // Runs until SharedState::quit is seen after a wait.
    void run();
    // Drops every graphics object. Called before WM_APP_DESTROY is posted:
    // under Wine a process that ends with a live swap chain that has
    // presented often dies in exit (status 139/137).
    void release_device() { drop_device(); }

private:
    using Clock = std::chrono::steady_clock;
    enum class Woke { Frame, Wake, Waitable, Timeout };

    static constexpr std::uint32_t kWaitLimitMs = 100;
    static constexpr std::chrono::milliseconds kCreateRetry{500};
    static constexpr std::chrono::milliseconds kMonitorCheckEvery{2000};
    static constexpr std::chrono::milliseconds kSignalTextEvery{250};
    // A redraw wanted for this long without the frame-latency waitable
    // signalling presents anyway: a waitable that stopped signalling (a
    // driver fault, a display that went away) must not freeze the picture
    // for good.
    static constexpr std::chrono::milliseconds kWaitableGiveUp{500};
    static double ms_between(Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }

    Woke wait();
    bool quitting() const { return in_.shared->quit.load(std::memory_order_acquire); }
    bool create_device(Clock::time_point now);
    void report_creation_failure(const RenderFailure& why);
    bool lost(HRESULT hr);
    void pause_after_failed_creation();
    void drop_device();
    // False when the device was lost on the way (it is dropped then).
    bool convert(const ConvertParams& p, Field field);
    void want_redraw() {
        if (!redraw_) redraw_since_ = Clock::now();
        redraw_ = true;
    }
    bool take_frame(const PictureSettings& s);
    void second_field_or_repeat(const PictureSettings& s, Clock::time_point now);
    bool follow_output_mode();
    void publish_colour_text(const PictureSettings& s);
    void refresh_signal(Clock::time_point now);
    bool ready_to_draw(Woke woke);
    std::vector<OverlayItem> overlay_items(bool fresh, Clock::time_point now);
    // One drawing: the picture, the overlay over it, Present, and the
    // bookkeeping of what was shown.
    void draw(const DisplayOptions& o, bool fresh, Clock::time_point wait_end);
    void draw_picture();
    enum class OverlayResult { Drawn, DrawAgain, DeviceLost };
    OverlayResult draw_overlay_on_top();
    enum class PresentResult { Ok, Occluded, DeviceLost, Failed };
    struct Presented {
        PresentResult result = PresentResult::Ok;
        Clock::time_point at{};
        std::int64_t qpc = 0;  // right after Present returned
        UINT sync_interval = 0;
        UINT flags = 0;
    };
    Presented present(const DisplayOptions& o);
    void count_presented(const Presented& p, Clock::time_point wait_end, Clock::time_point prepared);
    // After a Present: when the pictures presented before reached the screen.
    // Returns the presents still outstanding, where the statistics say.
    std::optional<std::uint32_t> follow_frame_statistics(bool new_picture, std::int64_t arrival);
    // Says once, on standard error and in the log, that the monitor holding
    // the window reports a mode without a refresh rate (0 Hz: the virtual
    // displays of Xvfb and the like).
    void note_monitor_without_rate();
    std::optional<NativeType> chosen_mode();
    std::int64_t qpc() const;

    RenderInputs in_;
    Seams& seams_;
    std::int64_t frequency_ = 1;
    LogFile log_;
    std::unique_ptr<RenderDevice> dev_;
    ReportOnce graphics_report_, shader_report_;

    bool redraw_ = true;
    Clock::time_point redraw_since_{};  // when redraw_ last became true
    FieldSchedule fields_;
    std::optional<ConversionInputs> last_;  // what the last conversion was made from
    std::int64_t last_arrival_ = 0;         // QPC ticks of the frame last converted
    bool new_frame_pending_ = false;        // converted, not yet presented
    MonitorCheck monitor_;
    bool display_hdr_ = false;
    // The monitor whose swap chain refused scRGB: not asked again until the
    // window is on another monitor or the display's HDR state changes.
    HMONITOR scrgb_refused_on_ = nullptr;
    Clock::time_point last_monitor_check_{};
    SignalText signal_;
    RenderStats stats_;
    LatencyWindow latency_;
    float latency_ms_ = 0;
    bool drawing_on_waitable_ = false;  // set by ready_to_draw for this drawing
    ScreenTiming screen_;
    LatencyWindow screen_latency_;
    float screen_latency_ms_ = 0;
    bool screen_sampled_ = false;      // a screen delay came in this statistics period
    bool statistics_missing_ = false;  // this device's swap chain answers E_NOTIMPL
    double refresh_hz_ = 0;            // as the window thread last published it
    ReportOnce rate_report_;
    std::uint32_t client_width_ = 1, client_height_ = 1;
    std::vector<OverlayItem> overlay_;
};

// The body of the render thread: the loop until quit, then every graphics
// object released and WM_APP_DESTROY posted to the window. In
// render_loop_impl.h.
template <class Seams>
void run_render_thread(RenderInputs in, Seams& seams);

}  // namespace tallowmere
