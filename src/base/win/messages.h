// The program's own window messages and its one timer.
//
// Thread: the messages are posted by workers (render thread, screenshot
// worker) with PostMessageW, which any thread may call, and handled by the
// window procedure on the main thread; the timer is set and handled there too.
#pragma once

#include <windows.h>

namespace tallowmere {

// Posted by the render thread when it has left its loop; the window
// procedure then destroys the window.
inline constexpr UINT WM_APP_DESTROY = WM_APP + 1;
// Posted by the screenshot worker (wParam 1 written, 0 failed) and by the
// render thread (wParam 0) when it could not take the picture.
inline constexpr UINT WM_APP_SCREENSHOT = WM_APP + 2;

inline constexpr UINT_PTR TICK_TIMER = 1;
inline constexpr UINT TICK_PERIOD_MS = 250;

}  // namespace tallowmere
