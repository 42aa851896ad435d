// The render thread's own timing: per-period sums that feed `shown_fps` and
// the log line, and the half-second window that feeds `latency_ms`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere {

// Everything reset at the end of a statistics period (at least 1 s).
struct RenderStats {
    using Clock = std::chrono::steady_clock;

    double wait_ms = 0;         // time spent in the wait, every iteration
    double prepare_ms = 0;      // end of wait -> start of drawing, drawn iterations
    double draw_ms = 0;         // start of drawing -> Present returned
    double present_ms = 0;      // inside Present
    double longest_ms = 0;      // longest end-of-wait -> Present returned
    std::uint32_t passes = 0;   // drawn and presented iterations
    std::uint32_t shown = 0;    // new pictures shown
    std::uint32_t skipped = 0;  // converted pictures replaced before they were shown
    Clock::time_point period_start{};

    // One successful draw.
    void add_pass(double prepare, double draw, double present, double pass) noexcept {
        prepare_ms += prepare;
        draw_ms += draw;
        present_ms += present;
        if (pass > longest_ms) longest_ms = pass;
        ++passes;
    }
    double seconds(Clock::time_point now) const noexcept {
        return std::chrono::duration<double>(now - period_start).count();
    }
    bool period_over(Clock::time_point now) const noexcept { return seconds(now) >= 1.0; }
    void restart(Clock::time_point now) noexcept { *this = RenderStats{.period_start = now}; }
};

// Mean delay of the pictures shown in a half-second window.
struct LatencyWindow {
    using Clock = std::chrono::steady_clock;

    double sum_ms = 0;
    std::uint32_t count = 0;
    Clock::time_point start{};

    // Adds one shown picture; when the window is more than 0.5 s old, returns
    // its mean and starts a new one.
    std::optional<float> add(double delay_ms, Clock::time_point now) noexcept {
        sum_ms += delay_ms;
        ++count;
        if (std::chrono::duration<double>(now - start).count() <= 0.5) return std::nullopt;
        const float mean = static_cast<float>(sum_ms / count);
        *this = LatencyWindow{.start = now};
        return mean;
    }
};

// Performance-counter ticks from arrival to now, in milliseconds.
inline double ticks_to_ms(std::int64_t from, std::int64_t to, std::int64_t frequency) noexcept {
    return frequency > 0 ? static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency) : 0.0;
}

// The period's line for the log file, ending in "\n".
struct StatsLine {
    std::string_view adapter;
    double seconds = 1;  // length of the period
    std::uint32_t client_width = 1;
    std::uint32_t client_height = 1;
    bool hdr_output = false;
    float latency_ms = 0;
    float screen_latency_ms = 0;  // 0: no frame statistics, nothing written
};
std::string stats_log_line(const RenderStats& s, const StatsLine& l);

// A picture counts as live while frames keep coming: a frame has been
// converted on this device and the newest arrived less than half a second ago.
constexpr bool frames_fresh(bool converted_on_device, std::int64_t arrival, std::int64_t now,
                            std::int64_t frequency) noexcept {
    return converted_on_device && now - arrival < frequency / 2;
}

}  // namespace tallowmere
