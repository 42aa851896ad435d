// The picture mathematics computed on the CPU in double precision, written
// from the defining formulas (luma coefficients Kr/Kb, primaries, ST 2084,
// BT.2100, the cubic convolution kernel) rather than from the shader's
// rearranged forms, so that an agreement with the GPU proves both.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "capture/types.h"
#include "render/colour.h"
#include "render/deinterlace.h"

namespace tallowmere::reference {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;  // rows top to bottom

    // Clamp-to-edge addressing, as the samplers do.
    const Rgb& at(long x, long y) const;
};

// Y' in 0..1 and Cb, Cr in -0.5..0.5 to R'G'B' clamped to 0..1, and back.
Rgb ycbcr_to_rgb(double y, double cb, double cr, Matrix matrix);
void rgb_to_ycbcr(const Rgb& c, Matrix matrix, double& y, double& cb, double& cr);

// A code value of the given bit depth as a normalised level. Limited range:
// black 16 and white 235, chroma 16..240 (scaled by 4 for 10 bits); full
// range: 0..2^bits-1. code may have a fractional part.
double luma_level(double code, int bits, bool full);
double chroma_level(double code, int bits, bool full);

// The conversion pass over a frame in its packed capture layout: decode,
// chroma siting and interpolation, deinterlacing (the rows of `field` kept).
Image convert_frame(PixelFormat format, std::span<const std::uint8_t> packed, std::uint32_t width, std::uint32_t height,
                    Matrix matrix, bool full, Field field);

// Scaling filters from a source image to dst_w x dst_h, pixel centres mapped
// onto pixel centres.
Image catmull_rom(const Image& src, std::uint32_t dst_w, std::uint32_t dst_h);
Image sharp_pixels(const Image& src, std::uint32_t dst_w, std::uint32_t dst_h);
Image nearest(const Image& src, std::uint32_t dst_w, std::uint32_t dst_h);
Image box_half(const Image& src);  // one mip level down (even sizes)

// Transfers. Nits are absolute cd/m².
double pq_to_nits(double e);
double nits_to_pq(double nits);
Rgb hlg_to_nits(const Rgb& e, double display_peak);  // inverse OETF, then OOTF
Rgb bt2020_to_bt709(const Rgb& c);                   // linear light, unclamped

// Linear BT.709 nits to a gamma-2.2 SDR picture whose white is peak_nits.
Rgb tone_map_sdr(const Rgb& nits, double peak_nits);

// The output stage of the scale pass for one colour of the intermediate.
Rgb output(const Rgb& encoded, OutputMode mode, Transfer transfer);

}  // namespace tallowmere::reference
