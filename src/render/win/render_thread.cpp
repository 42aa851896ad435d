// Placeholder body of the render thread: sleeps on the two events until quit,
// then posts WM_APP_DESTROY. Replaced by the real renderer.
#include "render/win/render_thread.h"

#include "main/win/messages.h"

namespace tallowmere {

void render_thread_body(RenderInputs in) {
    const HANDLE handles[] = {in.frame_event, in.shared->wake_event};
    while (!in.shared->quit.load(std::memory_order_acquire)) {
        WaitForMultipleObjects(2, handles, FALSE, 100);
        (void)in.capture->frames.take();
    }
    PostMessageW(in.window, WM_APP_DESTROY, 0, 0);
}

}  // namespace tallowmere
