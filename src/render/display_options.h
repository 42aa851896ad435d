#pragma once

#include <cstdint>

namespace tallowmere {

// The display options the window thread copies into SharedState and the
// render thread reads, all together under the state lock. The one-byte
// picture choices hold the numeric values of Matrix, RangeChoice, Transfer,
// DeinterlaceChoice and AspectChoice.
struct DisplayOptions {
    bool sharp = false;
    std::uint8_t matrix = 0;
    std::uint8_t range = 0;
    std::uint8_t hdr = 0;
    std::uint8_t deinterlace = 0;
    std::uint8_t aspect = 0;
    bool info = false;
    bool tearing = false;
    bool fullscreen = false;

    friend bool operator==(const DisplayOptions&, const DisplayOptions&) = default;
};

}  // namespace tallowmere
