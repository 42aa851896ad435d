// Opening and closing one capture device: media source, asynchronous source
// reader, sample callback, media type.
//
// Thread: the capture thread only; it owns the objects an open makes.
// Writes CaptureShared::status under its lock at the end of an open, and
// hands the reader to the callback under the callback's reader lock.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "base/channel.h"
#include "base/choices.h"
#include "capture/media_type.h"
#include "capture/types.h"
#include "capture/win/capture_shared.h"
#include "capture/win/sample_callback.h"

namespace tallowmere {

struct ActiveDevice {
    Microsoft::WRL::ComPtr<IMFMediaSource> source;
    Microsoft::WRL::ComPtr<IMFSourceReader> reader;
    Microsoft::WRL::ComPtr<SampleCallback> callback;
    std::uint64_t id = 0;  // tags the callback's reader events
};

// Opens `device` and requests its first sample. On success the status holds
// the device, its modes, the chosen type, the signal and its raw state (none
// for a card that is not a Magewell one) and the colour, with a measured rate
// of 0. `id` goes into the callback's events.
std::variant<ActiveDevice, OpenError> open_device(const std::shared_ptr<CaptureShared>& shared,
                                                  const Sender<ReaderEvent>& events, std::uint64_t id,
                                                  const VideoDevice& device, const std::optional<ModeChoice>& mode,
                                                  std::uint32_t rate_cap);

// A closed device whose objects are still held: see close_device.
struct RetiredDevice {
    ActiveDevice objects;
    std::chrono::steady_clock::time_point since;
};

// How long a closed reader is kept before its last reference is dropped.
inline constexpr std::chrono::milliseconds retire_grace{100};

// Stops the device so that no further sample is requested: takes the reader
// out of the callback, flushes it and shuts the source down. The objects
// come back retired rather than released: Wine 8's source reader deadlocks
// when its last reference goes inside one of its own work items (the
// reader's release shuts its work queue down and waits for that very item),
// and the flush just issued is such an item, as is a sample delivery still
// under way. So the close waits for OnFlush, and the caller releases the
// objects once retire_grace has passed, when the reader's own work is done.
RetiredDevice close_device(ActiveDevice& device);

// Releases the objects when the grace has passed (`wait`: sleeps out the
// rest of it first); true when released.
bool release_retired(RetiredDevice& retired, bool wait);

}  // namespace tallowmere
