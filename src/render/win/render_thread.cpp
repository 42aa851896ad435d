// Thread: the render thread "zeichnen" (this is its body). Owns the
// RenderDevice through RenderLoop; posts WM_APP_DESTROY to the window once
// every graphics object is released.
#include "render/win/render_thread.h"

#include "base/win/com_scope.h"
#include "base/win/messages.h"
#include "render/win/render_loop.h"

namespace tallowmere {

void render_thread_body(RenderInputs in) {
    const ComScope com(COINIT_MULTITHREADED);
    const HWND window = in.window;
    {
        RenderLoop loop(std::move(in));
        loop.run();
        loop.release_device();
        PostMessageW(window, WM_APP_DESTROY, 0, 0);
    }  // the log file closes and the shared records are let go here
}

}  // namespace tallowmere
