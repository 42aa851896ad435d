// The render thread "zeichnen": owns every graphics object, converts frames,
// draws picture and overlay, presents. Started by the window thread; ends
// when SharedState::quit is set, releasing all graphics objects and then
// posting WM_APP_DESTROY to the window.
#pragma once

#include <windows.h>

#include <memory>

#include "audio/win/audio_shared.h"
#include "capture/win/capture_shared.h"
#include "render/win/shared_state.h"

namespace tallowmere {

struct RenderInputs {
    HWND window = nullptr;
    std::shared_ptr<SharedState> shared;
    std::shared_ptr<CaptureShared> capture;
    std::shared_ptr<AudioShared> audio;
    HANDLE frame_event = nullptr;
};

void render_thread_body(RenderInputs in);

}  // namespace tallowmere
