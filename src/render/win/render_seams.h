// The one interface through which a test reaches into the render loop:
// failures to inject at the steps where a device can be lost, stand-ins for
// what the rig cannot give (a waitable, an HDR display), and the events a
// test counts. The loop always talks to one; without a test it is this
// class itself, whose answers are "nothing injected" and whose events go
// nowhere, so the loop has no test branches of its own.
//
// Threads: called on the render thread; an implementation that a test
// thread reads keeps its own synchronisation (see RenderHooks).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "render/deinterlace.h"
#include "render/win/render_device.h"

namespace tallowmere {

// What one successful Present was, for the tests of the pacing.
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

class RenderSeams {
public:
    virtual ~RenderSeams() = default;

    enum class Step { Upload, Conversion, EndDraw, Present };
    // A failure to report at `step` instead of making the call; S_OK: make
    // it. (Asked only where the call is made.)
    virtual HRESULT injected(Step) { return S_OK; }
    // Failures the next device creation meets.
    virtual CreationSeams creation() { return {}; }
    // Stands in for the swap chain's frame-latency waitable (the seam keeps
    // it; the loop duplicates it), or nullptr.
    virtual HANDLE stand_in_waitable() { return nullptr; }
    // What the monitor check says, in place of asking DXGI.
    virtual std::optional<bool> display_reports_hdr() { return std::nullopt; }
    // While true the loop converts but does not draw.
    virtual bool drawing_held() { return false; }

    virtual void device_created() {}
    virtual void converted(Field /*field*/) {}
    virtual void scrgb_asked() {}
    virtual void end_draw_failed() {}
    virtual void presented(const PresentFacts& /*facts*/) {}
    virtual void shown(double /*arrival to Present, ms*/) {}
    virtual void skipped() {}  // a converted picture replaced before it was shown

    // The seams of a program run: nothing injected, nothing counted.
    static RenderSeams& none() {
        static RenderSeams seams;
        return seams;
    }
};

}  // namespace tallowmere
