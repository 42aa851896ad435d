// What the render loop (render_loop.h) and the device creation
// (create_render_device) ask of their seam policy, and the program's policy.
// Both are templates over the policy. The program instantiates them with
// NoSeams, whose members are empty and constexpr: the shipped loop makes
// every call as it is, with no virtual call, no counter and no test branch
// left after inlining. The Windows-side tests instantiate them with their
// own policy (tests/win/render/render_hooks.h), which injects failures and
// counts what the loop did.
//
// Threads: called on the render thread. A policy that a test thread reads
// keeps its own synchronisation.
#pragma once

#include <windows.h>

#include <d3d11.h>

#include <cstdint>
#include <optional>

#include "render/deinterlace.h"

namespace tallowmere {

// The calls on a made device where a loss can be reported.
enum class RenderStep { Upload, Conversion, EndDraw, Present };

// What one successful Present was.
struct PresentFacts {
    UINT sync_interval = 0;
    UINT flags = 0;
    // The drawing began because the frame-latency waitable signalled (the
    // wait ended on it, or it was signalled when polled).
    bool on_waitable = false;
    // Presents handed over that the screen has not shown yet, as the frame
    // statistics read after this Present say; none without statistics.
    std::optional<std::uint32_t> outstanding;
};

struct NoSeams {
    // A failure to report at `step` instead of making the call; S_OK: make it.
    static constexpr HRESULT injected(RenderStep /*step*/) { return S_OK; }
    // A failure D3D11CreateDevice meets for this driver type instead of
    // being called; S_OK: call it.
    static constexpr HRESULT device_creation(D3D_DRIVER_TYPE /*type*/) { return S_OK; }
    // True: creation takes IDXGISwapChain2's latency calls as failing, as
    // they do under Wine 10.
    static constexpr bool latency_calls_fail() { return false; }
    // Stands in for the swap chain's frame-latency waitable (the policy keeps
    // it; the loop duplicates it), or nullptr.
    static constexpr HANDLE stand_in_waitable() { return nullptr; }
    // What the monitor check says, in place of asking DXGI.
    static constexpr std::optional<bool> display_reports_hdr() { return std::nullopt; }
    // While true the loop converts but does not draw.
    static constexpr bool drawing_held() { return false; }

    static constexpr void device_created() {}
    static constexpr void converted(Field /*field*/) {}
    static constexpr void scrgb_asked() {}
    static constexpr void end_draw_failed() {}
    static constexpr void presented(const PresentFacts& /*facts*/) {}
    static constexpr void shown(double /*arrival to Present, ms*/) {}
    static constexpr void skipped() {}  // a converted picture replaced before it was shown
};

}  // namespace tallowmere
