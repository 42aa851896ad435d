// Which of the listed video devices is the capture card. Plain rules over
// the device list; the listing itself is capture/win/devices.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/types.h"

namespace tallowmere {

// How much a friendly name looks like a capture card: words naming cards and
// their makers add, words naming webcams and virtual cameras subtract. The
// name is lowered with the full Unicode mapping first; may be negative.
std::int32_t card_score(std::string_view name);

// The pinned device when it is present (links compared with ASCII case
// folded), else the automatic choice: the only device whatever its score, or
// among several the best-scoring one (the later one on a tie) when its score
// is positive. Returns a copy.
std::optional<VideoDevice> choose_device(const std::vector<VideoDevice>& list,
                                         const std::optional<std::string>& pinned_link);

// Magewell cards by their PCI vendor id (1CD7) or USB vendor id (2935).
bool is_magewell(std::string_view link);

}  // namespace tallowmere
