// PLACEHOLDER: screenshots come with the screenshot worker; until then every
// request is answered as failed.
//
// Thread: the render thread only.
#include "render/win/screenshot_step.h"

#include "main/win/messages.h"

namespace tallowmere {

void take_screenshot(RenderDevice*, HWND window) { PostMessageW(window, WM_APP_SCREENSHOT, 0, 0); }

}  // namespace tallowmere
