// The render thread's part of a screenshot: render the current picture once
// more off screen, read it back and hand it to a worker thread.
//
// Thread: the render thread only, inside the render loop, when it took
// SharedState::screenshot_requested (exchanged with false).
#pragma once

#include <windows.h>

#include "base/win/hresult.h"
#include "render/win/render_device.h"
#include "shot/win/screenshot_worker.h"

namespace tallowmere {

// `device` is null while no device exists. Without a converted picture on
// the device (device->params) the step posts WM_APP_SCREENSHOT
// with wParam 0 to `window`. Otherwise it reads the picture back
// (read_back_picture) and starts the worker "bildschirmfoto", which posts
// the result. A failed Direct3D step posts wParam 0; a worker that cannot
// be started drops the screenshot without a message.
void take_screenshot(RenderDevice* device, HWND window);

// The converted picture as the screenshot holds it: device->intermediate
// drawn with run_scale_pass() at 1:1 into an off-screen B8G8R8A8_UNORM
// target of the intermediate's size (rect (0, 0, w, h), lod 0, sharp off,
// out_mode 1 for PQ/HLG else 0: always SDR, whatever the swap chain runs
// in), copied to a staging texture and mapped. Fills pixels (BGRA rows top
// to bottom, width x 4 bytes each), width and height of `job`.
HRESULT read_back_picture(RenderDevice& device, ScreenshotJob& job, FailedCall* why = nullptr);

}  // namespace tallowmere
