// The render thread's part of a screenshot: render the current picture once
// more off screen, read it back and hand it to a worker thread.
//
// Thread: the render thread only, inside the render loop, when it took
// SharedState::screenshot_requested (exchanged with false).
#pragma once

#include <windows.h>

#include "render/win/render_device.h"

namespace tallowmere {

// `device` is null while no device exists. Without a converted picture on
// the device (device->params.converted()) the step posts WM_APP_SCREENSHOT
// with wParam 0 to `window`. Otherwise it renders device->intermediate with
// run_scale_pass() into an off-screen target of the intermediate's size
// (rect (0, 0, w, h), lod 0, sharp off, out_mode 1 for PQ/HLG else 0, the
// transfer of device->params), reads it back and starts the worker, which
// posts the result.
void take_screenshot(RenderDevice* device, HWND window);

}  // namespace tallowmere
