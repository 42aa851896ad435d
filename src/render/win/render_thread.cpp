// Thread: the render thread "zeichnen" (this is its body). Owns the
// RenderDevice through RenderLoop; posts WM_APP_DESTROY to the window once
// every graphics object is released.
#include "render/win/render_thread.h"

#include "render/win/render_loop_impl.h"

namespace tallowmere {

void render_thread_body(RenderInputs in) {
    NoSeams none;
    run_render_thread(std::move(in), none);
}

}  // namespace tallowmere
