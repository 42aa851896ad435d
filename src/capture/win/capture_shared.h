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
#include <utility>

#include "base/choices.h"
#include "base/win/handle.h"
#include "capture/frame_slot.h"
#include "capture/types.h"

namespace tallowmere {

// Profile key (link with ASCII lowered) -> the mode the user pinned.
using ModeMap = std::map<std::string, ModeChoice>;

struct CaptureShared {
    // The record owns the frame event: a sample callback that Media
    // Foundation has not released yet still holds the record and may still
    // set the event, so the event goes with the last holder, whoever that is.
    explicit CaptureShared(unique_handle frame_event_) : frame_event_owner(std::move(frame_event_)) {}

    FrameSlot frames;
    const unique_handle frame_event_owner;
    const HANDLE frame_event = frame_event_owner.get();  // auto-reset, set after every new frame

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
