// Attributes the virtual card puts on every sample, for tests (the program
// ignores them). Header only, usable from any test: #include
// "fakes/mf/sample_attributes.h".
#pragma once

#include <guiddef.h>

namespace tallowmere::vcard {

// UINT64: the frame number, 0 for the first sample of a source; the same
// number the picture shows in its counter cells.
// {9b0c5c71-4f57-4a43-9f3e-6a7e1d2c0b01}
inline constexpr GUID kSampleFrameNumber = {0x9b0c5c71, 0x4f57, 0x4a43, {0x9f, 0x3e, 0x6a, 0x7e, 0x1d, 0x2c, 0x0b, 0x01}};

// UINT64: QueryPerformanceCounter just before the sample was queued to the
// reader (for delay measurements).
// {9b0c5c71-4f57-4a43-9f3e-6a7e1d2c0b02}
inline constexpr GUID kSampleQueuedQpc = {0x9b0c5c71, 0x4f57, 0x4a43, {0x9f, 0x3e, 0x6a, 0x7e, 0x1d, 0x2c, 0x0b, 0x02}};

}  // namespace tallowmere::vcard
