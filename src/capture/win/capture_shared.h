// CaptureShared: the record the capture thread, the sample callback, the
// render thread, the window thread and the probe share.
//
// Locks, each held only to copy in or out: the frame slot's own locks (see
// FrameSlot), `status_lock` for `status`, `map_lock` for `modes`. The sample
// callback takes its rate-counter lock before `status_lock`; nothing else
// nests them.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "base/choices.h"
#include "capture/frame_slot.h"
#include "capture/types.h"

namespace tallowmere {

// Profile key (link with ASCII lowered) -> the mode the user pinned.
using ModeMap = std::map<std::string, ModeChoice>;

struct CaptureShared {
    explicit CaptureShared(HANDLE frame_event_) : frame_event(frame_event_) {}

    FrameSlot frames;
    HANDLE frame_event;  // auto-reset, set after every new frame

    std::mutex status_lock;
    CaptureStatus status;

    std::mutex map_lock;
    ModeMap modes;

    CaptureStatus copy_status() {
        std::lock_guard g(status_lock);
        return status;
    }
};

}  // namespace tallowmere
