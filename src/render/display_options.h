#pragma once

#include "base/choices.h"

namespace tallowmere {

// The display options the window thread copies into SharedState and the
// render thread reads, all together under the state lock.
struct DisplayOptions {
    Scaling scaling = Scaling::Smooth;
    Matrix matrix = Matrix::Auto;
    RangeChoice range = RangeChoice::Auto;
    Transfer hdr = Transfer::Auto;
    DeinterlaceChoice deinterlace = DeinterlaceChoice::Auto;
    AspectChoice aspect = AspectChoice::Auto;
    bool info = false;
    bool tearing = false;
    bool fullscreen = false;

    friend bool operator==(const DisplayOptions&, const DisplayOptions&) = default;
};

}  // namespace tallowmere
