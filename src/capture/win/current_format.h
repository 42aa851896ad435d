// The format of the source reader's current media type: its attributes read
// at the edge, then the portable rules of capture/colour.h.
//
// Thread: the capture thread at the end of an open, and the sample callback
// on a Media Foundation worker thread when the reader reports a changed type
// (the callback holds its reader lock while it calls this). Touches no shared
// state.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <optional>

#include "capture/colour.h"

namespace tallowmere {

// The attributes the colour rules look at; an attribute that cannot be read
// is absent.
RawTypeAttributes raw_type_attributes(IMFMediaType* type);

// Absent without subtype or frame size, or for a subtype the frame path does
// not take.
std::optional<CurrentFormat> current_format_of(IMFMediaType* type);

// The format of the first video stream's current type; absent when it cannot
// be read.
std::optional<CurrentFormat> read_current_format(IMFSourceReader* reader);

}  // namespace tallowmere
