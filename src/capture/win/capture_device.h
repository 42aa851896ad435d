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

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "capture/media_type.h"
#include "capture/types.h"
#include "capture/win/capture_shared.h"
#include "capture/win/sample_callback.h"
#include "main/channel.h"
#include "main/settings.h"

namespace tallowmere {

struct ActiveDevice {
    Microsoft::WRL::ComPtr<IMFMediaSource> source;
    Microsoft::WRL::ComPtr<IMFSourceReader> reader;
    Microsoft::WRL::ComPtr<SampleCallback> callback;
    std::uint64_t id = 0;  // tags the callback's reader events
};

// Opens `device` and requests its first sample. On success the status holds
// the device, its modes, the chosen type, the signal and the colour, with a
// measured rate of 0. `id` goes into the callback's events.
std::variant<ActiveDevice, OpenError> open_device(const std::shared_ptr<CaptureShared>& shared,
                                                  const Sender<ReaderEvent>& events, std::uint64_t id,
                                                  const VideoDevice& device, const std::optional<ModeChoice>& mode,
                                                  std::uint32_t rate_cap);

// Stops the device so that no further sample is requested, then releases it.
void close_device(ActiveDevice& device);

}  // namespace tallowmere
