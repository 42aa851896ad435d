// The audio endpoints Windows offers, as plain AudioEndpoint values.
//
// Threads: any thread that has initialised COM (the audio thread at every
// attempt, the window thread when the menu opens, the probe). No shared state.
#pragma once

#include <mmdeviceapi.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/types.h"

namespace tallowmere {

// The active endpoints of one direction, in the enumerator's order (the
// matching's tie-break). Devices whose id or property store cannot be read
// are left out; a failing enumeration gives what was collected so far.
std::vector<AudioEndpoint> list_audio_endpoints(AudioDirection direction);

// IMMDevice::GetId as UTF-8; nothing when it fails.
std::optional<std::string> endpoint_id(IMMDevice* device);
// The friendly name as UTF-8: nothing when the property store cannot be
// opened, the empty text when the name cannot be read.
std::optional<std::string> endpoint_friendly_name(IMMDevice* device);

}  // namespace tallowmere
