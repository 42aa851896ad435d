// The one copy of every frame: from the locked media buffer (any pitch, any
// padding the driver chose) into the tightly packed layout the shaders read.
//
// Subtype classes (SubtypeClass, capture/types.h): NV12, P010, YUY2, UYVY,
// I420/IYUV, YV12, RGB32/ARGB32. I420 and YV12 come out as NV12.
//
// Packed layouts (w, h the frame size; ⌈x⌉ rounded up):
//   NV12  Y rows of w bytes, then ⌈h/2⌉ interleaved UV rows of 2·⌈w/2⌉ bytes
//   P010  the same with 16-bit samples: 2·w and 4·⌈w/2⌉ bytes
//   YUY2, UYVY  h rows of 4·⌈w/2⌉ bytes
//   BGRA  h rows of 4·w bytes
//
// All size arithmetic is done in 64 bits with overflow checks: the frame size
// comes from a media type the device chose, the pitch and length from its
// buffer, and none of them is trusted. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/types.h"

namespace tallowmere {

static_assert(sizeof(std::size_t) == 8, "frame sizes are 64-bit");

// Bytes of one luma (or packed) row of the class: the least pitch the copy
// accepts. 0 when it overflows, and for a value no class names.
std::uint64_t row_bytes(SubtypeClass subtype_class, std::uint32_t w) noexcept;

// Size of the packed frame. 0 when there is no frame to make: an empty size,
// a value no class names, or a size beyond 64 bits.
std::uint64_t packed_size(SubtypeClass subtype_class, std::uint32_t w, std::uint32_t h) noexcept;

// How many bytes a lock leaves to copy_planes, given where the first scan
// line lies in the locked range (scan0_offset bytes after its start) and the
// range's length:
//   positive pitch: the bytes from the first scan line to the end;
//   negative pitch (bottom-up): the image's rows lie *before* the first scan
//   line, so the bytes are counted from the top-most row in memory, which is
//   (h − 1)·|pitch| before the first scan line; when that row would lie before
//   the start of the range, 0 (nothing can be copied).
// For a bottom-up buffer of exactly h rows this is the whole length.
std::size_t bytes_available(std::size_t scan0_offset, std::size_t length, std::int32_t pitch, std::uint32_t h) noexcept;

// Appends the packed frame to `out` (which the caller normally empties
// first; its capacity is reused, and grows at most once per frame size).
//
// `first` is the first scan line (the top row of the picture), `pitch` the
// signed distance between rows; `available` the readable bytes as
// bytes_available() defines them: from `first` on for a positive pitch, from
// first − (h − 1)·|pitch| on for a negative one.
//
// Appends nothing when the buffer cannot hold the frame; a planar buffer's
// short chroma rows are padded with 0x80 (neutral chroma). The frame is
// complete when exactly packed_size() bytes were appended.
void copy_planes(const std::uint8_t* first, std::int32_t pitch, std::size_t available, SubtypeClass subtype_class,
                 std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out);

}  // namespace tallowmere
