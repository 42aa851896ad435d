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
    // The next n uploads, conversions or overlay EndDraws report a lost
    // device (DXGI_ERROR_DEVICE_REMOVED; D2DERR_RECREATE_TARGET for EndDraw).
    std::atomic<int> fail_uploads{0};
    std::atomic<int> fail_conversions{0};
    std::atomic<int> fail_end_draws{0};
    // Device creation meets these failures (see CreationSeams).
    std::atomic<bool> hardware_fails{false};
    std::atomic<bool> swap_chain_latency_fails{false};
    // The next n creations fail at D3D11CreateDevice with this HRESULT, as
    // on a machine without a usable driver (hardware and WARP alike).
    std::atomic<int> fail_creations{0};
    std::atomic<long> creation_failure{static_cast<long>(0x887A0004)};  // DXGI_ERROR_UNSUPPORTED
    // Stands in for the swap chain's frame-latency waitable: an event the
    // test owns (never signalled: a waitable that stopped signalling).
    void* waitable = nullptr;
    // -1: the monitor check as it is; 0/1: the display reports SDR/HDR.
    std::atomic<int> display_hdr{-1};
    std::atomic<int> scrgb_checks{0};  // colour-space support asked
    std::atomic<int> end_draws_failed{0};  // RECREATE_TARGET seen (real or injected)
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
