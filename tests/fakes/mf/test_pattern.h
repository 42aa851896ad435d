// The virtual card's test picture: eight 75 % colour bars on top, a moving
// white block and the frame counter in 16 cells below, so that a screenshot
// shows at once whether the picture is live, upright and correctly coloured.
// Geometry and code values are documented in README.md; other tests check
// pixels against them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "card_config.h"

namespace tallowmere::vcard {

// YCbCr code values (Y, Cb, Cr) at the picture's bit depth, or R, G, B for
// RGB pictures.
struct Code {
    std::uint16_t a, b, c;
    friend bool operator==(const Code&, const Code&) = default;
};

// Index 0..7: the bars white, yellow, cyan, green, magenta, red, blue, black
// (75 %); 8: the 100 % white of the block and the set counter cells; 9: the
// black background of the bottom third.
using Palette = std::array<Code, 10>;

// `matrix` is the MF_MT_YUV_MATRIX value when the type gives one (2 and 3
// draw with BT.601 coefficients, 4 and 5 with BT.2020, anything else BT.709);
// `full_range` when MF_MT_VIDEO_NOMINAL_RANGE is 1 (0-255). RGB pictures
// ignore both.
Palette make_palette(PictureFormat format, std::uint32_t matrix, bool full_range);

enum class FieldOrder : std::uint8_t { Progressive, TopFirst, BottomFirst };

// Geometry, in pixels of the picture (w x h).
struct Geometry {
    std::uint32_t w = 0, h = 0;
    std::uint32_t bars_end() const { return 2 * h / 3; }  // rows [0, bars_end) hold the bars
    std::uint32_t counter_start() const { return bars_end() + (h - bars_end()) / 2; }  // counter rows to h
    std::uint32_t bar_start(std::uint32_t i) const { return i * w / 8; }    // bar i: [bar_start(i), bar_start(i+1))
    std::uint32_t cell_start(std::uint32_t i) const { return i * w / 16; }  // counter cell i, bit 15 - i
    std::uint32_t block_width() const;
    std::uint32_t block_step() const;
    // Left edge of the block at half-frame step k: k = 2n for frame n (and
    // its first field), 2n + 1 for the second field of an interlaced frame.
    std::uint32_t block_x(std::uint64_t k) const;
};

struct Plane {
    std::uint8_t* data = nullptr;  // first row of the picture
    std::ptrdiff_t pitch = 0;      // bytes from one picture row to the next (negative: bottom-up)
};

// Planes: NV12/P010 luma + interleaved chroma; I420 Y, U, V; YV12 Y, V, U
// (as they follow each other in memory); YUY2, UYVY and RGB32 one plane.
struct Picture {
    PictureFormat format = PictureFormat::Nv12;
    std::uint32_t w = 0, h = 0;
    std::array<Plane, 3> planes{};
};

// Draws frame `frame` (0 for the first sample of a source). Writes exactly
// the bytes of the picture; padding is left alone. Only rows y >= from_row
// (and 4:2:0 chroma rows j with 2j >= from_row) are written: a buffer that
// already holds a frame of the same type needs only the rows from
// Geometry::bars_end() on, as the bars never change.
void draw_pattern(const Picture& picture, const Palette& palette, std::uint64_t frame, FieldOrder order,
                  std::uint32_t from_row = 0);

}  // namespace tallowmere::vcard
