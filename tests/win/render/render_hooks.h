// The render loop's seams as the Windows-side tests use them (the policy of
// render/win/render_seams.h): counters a test sets to inject failures,
// switches, and what the loop reported; and the render thread run with them.
//
// Threads: written by the render thread, read by the test thread; atomics,
// and `lock` for the lists.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "render/win/render_loop_impl.h"
#include "render/win/render_seams.h"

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
    // Device creation meets these failures: the hardware device cannot be
    // made (DXGI_ERROR_UNSUPPORTED), as on a machine without a usable GPU
    // driver; IDXGISwapChain2's latency calls fail, as under Wine 10.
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
    std::atomic<int> scrgb_checks{0};      // colour-space support asked
    std::atomic<int> end_draws_failed{0};  // RECREATE_TARGET seen (real or injected)
    std::atomic<int> devices_created{0};
    std::atomic<int> presents{0};  // successful ones
    std::atomic<int> presents_on_waitable{0};
    std::atomic<int> presents_torn{0};  // sync interval 0 with ALLOW_TEARING
    std::atomic<int> presents_with_statistics{0};
    std::atomic<int> most_outstanding{0};  // over the presents with statistics
    std::atomic<int> skipped_pictures{0};

    std::mutex lock;
    // Per shown picture: arrival -> Present returned, ms.
    std::vector<double> shown_delays_ms;
    // Per conversion pass, in order: the field that passed through.
    std::vector<Field> converted_fields;

    HRESULT injected(RenderStep step) {
        switch (step) {
        case RenderStep::Upload: return take_one(fail_uploads) ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
        case RenderStep::Conversion: return take_one(fail_conversions) ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
        case RenderStep::EndDraw: return take_one(fail_end_draws) ? static_cast<HRESULT>(D2DERR_RECREATE_TARGET) : S_OK;
        case RenderStep::Present: return take_one(fail_presents) ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
        }
        return S_OK;
    }
    // Asked for the hardware device first, then for WARP: one creation
    // takes one of fail_creations at its first ask.
    HRESULT device_creation(D3D_DRIVER_TYPE type) {
        if (type == D3D_DRIVER_TYPE_HARDWARE) creation_fails_ = take_one(fail_creations);
        if (creation_fails_) return static_cast<HRESULT>(creation_failure.load());
        if (type == D3D_DRIVER_TYPE_HARDWARE && hardware_fails.load()) return DXGI_ERROR_UNSUPPORTED;
        return S_OK;
    }
    bool latency_calls_fail() const { return swap_chain_latency_fails.load(); }
    HANDLE stand_in_waitable() const { return static_cast<HANDLE>(waitable); }
    std::optional<bool> display_reports_hdr() {
        const int forced = display_hdr.load();
        if (forced < 0) return std::nullopt;
        return forced == 1;
    }
    bool drawing_held() const { return hold_drawing.load(); }

    void device_created() { devices_created.fetch_add(1); }
    void converted(Field field) {
        std::lock_guard g(lock);
        converted_fields.push_back(field);
    }
    void scrgb_asked() { scrgb_checks.fetch_add(1); }
    void end_draw_failed() { end_draws_failed.fetch_add(1); }
    void presented(const PresentFacts& f) {
        presents.fetch_add(1);
        if (f.on_waitable) presents_on_waitable.fetch_add(1);
        if (f.sync_interval == 0 && (f.flags & DXGI_PRESENT_ALLOW_TEARING)) presents_torn.fetch_add(1);
        if (f.outstanding) {
            presents_with_statistics.fetch_add(1);
            const int n = static_cast<int>(*f.outstanding);
            if (n > most_outstanding.load()) most_outstanding.store(n);
        }
    }
    void skipped() { skipped_pictures.fetch_add(1); }
    void shown(double delay_ms) {
        std::lock_guard g(lock);
        shown_delays_ms.push_back(delay_ms);
    }

private:
    bool creation_fails_ = false;  // this creation's, render thread only

    static bool take_one(std::atomic<int>& counter) {
        int n = counter.load();
        while (n > 0)
            if (counter.compare_exchange_weak(n, n - 1)) return true;
        return false;
    }
};

// The render thread's body with these hooks; `hooks` must outlive it.
inline void render_thread_body(RenderInputs in, RenderHooks& hooks) { run_render_thread(std::move(in), hooks); }

}  // namespace tallowmere
