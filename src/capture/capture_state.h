// What a failed Media Foundation call means for the user: the one mapping of
// HRESULTs to the capture states, and the diagnostic text of a state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/types.h"

namespace tallowmere {

// Access denied, sharing violation, hardware transform failed to start
// streaming, recording device preempted: the device is held by another
// program (or was taken away from us), so it is worth retrying as is.
bool is_busy_hresult(std::uint32_t hr) noexcept;

// The state after a failure: Busy for the HRESULTs above, else Failed with
// `text` when one is given ("kein Format", "MJPEG", "Format"), else Failed
// with the HRESULT text ("0x80004005").
CaptureState failure_state(std::uint32_t hr, std::string_view text = {});

// "Starting", "NoDevice", ..., "Failed(\"0x80070005\")".
std::string to_diag(const CaptureState& state);

}  // namespace tallowmere
