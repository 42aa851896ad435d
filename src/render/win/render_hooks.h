// Instruments a test can hand to the render thread (RenderInputs::hooks).
// The program itself never passes any; every use in the loop is one pointer
// test.
//
// Threads: written by the render thread, read by the test thread; atomics,
// and `lock` for the delay list.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace tallowmere {

struct RenderHooks {
    // The next n Present calls are not made and report
    // DXGI_ERROR_DEVICE_REMOVED, as a lost device would.
    std::atomic<int> fail_presents{0};
    // While set, the loop converts frames but does not draw (as when the
    // swap chain has no room), so a newer frame replaces an unshown one.
    std::atomic<bool> hold_drawing{false};
    std::atomic<int> devices_created{0};
    std::atomic<int> presents{0};  // successful ones

    std::mutex lock;
    // Per shown picture: arrival -> Present returned, ms.
    std::vector<double> shown_delays_ms;
    // Per conversion pass, in order: the field that passed through (-1 none,
    // 0 top, 1 bottom).
    std::vector<int> converted_fields;
};

}  // namespace tallowmere
