// The two pixel layouts a screenshot leaves the program in: 24-bit BGR rows
// for the PNG encoder, and a bottom-up 24-bit device-independent bitmap
// (BITMAPINFOHEADER + rows padded to 4 bytes) for the clipboard. The
// header is written as plain little-endian bytes so that this stays free of
// Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tallowmere {

inline constexpr std::size_t kDibHeaderBytes = 40;

// Bytes of a width x height picture with `bytes_per_pixel`; nothing when
// that does not fit 32 bits (the PNG encoder's buffer size and the DIB's
// image size are 32-bit, and no Direct3D 11 texture comes near that).
std::optional<std::uint32_t> picture_bytes(std::uint32_t width, std::uint32_t height,
                                           std::uint32_t bytes_per_pixel) noexcept;

// Turns BGRA pixels into BGR in place: each pixel keeps blue, green and red
// in that order, alpha goes; rows stay top to bottom without gaps (rows
// are not padded, so the whole buffer is one run of pixels). Returns the
// new length, 3/4 of the old one; a trailing partial pixel is dropped.
std::size_t pack_bgr24(std::span<std::uint8_t> pixels) noexcept;

struct DibLayout {
    std::uint32_t stride = 0;       // width x 3 rounded up to a multiple of 4
    std::uint32_t image_bytes = 0;  // stride x height
    std::size_t total_bytes = 0;    // header + image
};

// Nothing when the image does not fit the header's 32-bit size field.
std::optional<DibLayout> dib_layout(std::uint32_t width, std::uint32_t height) noexcept;

// Writes the header (size 40, width, positive height = bottom-up rows,
// 1 plane, 24 bits, BI_RGB, image size, resolutions 0, colours 0) and the
// rows of `bgr` (width x 3 bytes each, top row first) from the bottom row
// up, each padded with zero bytes to the stride. `out` must hold exactly
// dib_layout().total_bytes and `bgr` width x height x 3 bytes; otherwise
// nothing is written and false is returned.
bool write_dib(std::span<std::uint8_t> out, std::span<const std::uint8_t> bgr, std::uint32_t width,
               std::uint32_t height) noexcept;

}  // namespace tallowmere
