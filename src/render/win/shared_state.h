// SharedState: the meeting point of the window thread and the render thread.
//
// Threads: written by the main (window) thread and by the render thread.
// Locks: `lock` guards the first group; `client_lock` guards client_size
// alone. Never hold both. The atomics are read and written without a lock;
// whoever writes dpi, quit or screenshot_requested sets wake_event after.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "render/display_options.h"

namespace tallowmere {

using Clock = std::chrono::steady_clock;

struct Toast {
    std::string text;
    Clock::time_point since;
};

struct SharedState {
    // --- guarded by `lock`
    std::mutex lock;
    std::string device_name;  // display name of the running device, empty when none
    std::string colour_text;  // published by the render thread
    std::optional<Toast> toast;
    Clock::time_point hint_until{};
    double refresh_hz = 0.0;
    float latency_ms = 0.0f;  // published by the render thread
    // Arrival -> the refresh that showed the picture, from the swap chain's
    // frame statistics; 0 where it reports none (published by the render thread).
    float screen_latency_ms = 0.0f;
    float shown_fps = 0.0f;  // published by the render thread
    DisplayOptions options;  // scaling, picture choices, aspect, info, tearing, fullscreen

    // --- outside `lock`
    HANDLE wake_event = nullptr;  // auto-reset
    std::mutex client_lock;
    std::uint32_t client_width = 1;  // guarded by client_lock, never below 1
    std::uint32_t client_height = 1;
    std::atomic<std::uint32_t> dpi{96};
    std::atomic<bool> quit{false};
    std::atomic<bool> screenshot_requested{false};
    std::atomic<bool> tearing_supported{false};

    void wake() const { SetEvent(wake_event); }

    void show_toast(std::string text) {
        const auto now = Clock::now();
        {
            std::lock_guard g(lock);
            toast = Toast{std::move(text), now};
        }
        wake();
    }

    std::pair<std::uint32_t, std::uint32_t> client_size() {
        std::lock_guard g(client_lock);
        return {client_width, client_height};
    }
};

}  // namespace tallowmere
