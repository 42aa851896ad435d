#include "render/constants.h"

namespace tallowmere {
namespace {

// Black level, luma gain, chroma gain and chroma zero of one container and
// range, in normalised texture values.
struct RangeRow {
    float y_off;
    float y_scale;
    float c_scale;
    float c_mid;
};

// 8-bit code values: limited luma 16-235, chroma 16-240 around 128.
constexpr RangeRow kRange8Limited{16.0f / 255.0f, 255.0f / 219.0f, 255.0f / 224.0f, 128.0f / 255.0f};
constexpr RangeRow kRange8Full{0.0f, 1.0f, 1.0f, 128.0f / 255.0f};
// P010 holds 10-bit code values in the top bits of 16-bit words, so every
// level is the 10-bit one shifted left by 6 and read as x / 65535:
// limited luma 64-940, chroma 64-960 around 512; full 0-1023.
constexpr RangeRow kRange16Limited{4096.0f / 65535.0f, 65535.0f / 56064.0f, 65535.0f / 57344.0f, 32768.0f / 65535.0f};
constexpr RangeRow kRange16Full{0.0f, 65535.0f / 65472.0f, 65535.0f / 65472.0f, 32768.0f / 65535.0f};

constexpr const RangeRow& range_row(PixelFormat format, bool full_range) {
    if (format == PixelFormat::P010) return full_range ? kRange16Full : kRange16Limited;
    return full_range ? kRange8Full : kRange8Limited;
}

// What picture.hlsl reads for each value; each member's comment in
// constants.h names the numbers.
constexpr float shader_value(Matrix matrix) noexcept {
    switch (matrix) {
    case Matrix::Bt601: return 0.0f;
    case Matrix::Bt2020: return 2.0f;
    case Matrix::Bt709:
    case Matrix::Auto: break;  // never applied: a conversion's matrix is the signal's or the override's
    }
    return 1.0f;  // BT.709, and what a value no enumerator names most likely means
}

// The shader reads only 1 (PQ) or 2 (HLG); SDR is written as 1 and ignored
// there because outMode is 0 for SDR signals.
constexpr float shader_value(Transfer transfer) noexcept { return transfer == Transfer::Hlg ? 2.0f : 1.0f; }

constexpr float shader_value(Field field) noexcept { return static_cast<float>(to_number(field)); }
constexpr float shader_value(OutputMode mode) noexcept { return static_cast<float>(to_number(mode)); }
constexpr float shader_value(Scaling scaling) noexcept { return scaling == Scaling::Sharp ? 1.0f : 0.0f; }

}  // namespace

ShaderConstants conversion_constants(PixelFormat format, Matrix matrix, bool full_range, std::uint32_t width,
                                     std::uint32_t height, Field field) {
    const RangeRow& row = range_row(format, full_range);
    ShaderConstants c;
    c.yOff = row.y_off;
    c.yScale = row.y_scale;
    c.cScale = row.c_scale;
    c.cMid = row.c_mid;
    c.matrixId = shader_value(matrix);
    c.srcSize[0] = static_cast<float>(width);
    c.srcSize[1] = static_cast<float>(height);
    c.field = shader_value(field);
    return c;
}

ShaderConstants scale_constants(std::uint32_t src_w, std::uint32_t src_h, float dst_w, float dst_h, float lod,
                                Scaling scaling, OutputMode out_mode, Transfer transfer) {
    ShaderConstants c;
    c.srcSize[0] = static_cast<float>(src_w);
    c.srcSize[1] = static_cast<float>(src_h);
    c.dstSize[0] = dst_w;
    c.dstSize[1] = dst_h;
    c.lod = lod;
    c.sharp = shader_value(scaling);
    c.field = 0.0f;
    c.outMode = shader_value(out_mode);
    c.transfer = shader_value(transfer);
    c.peak = kPeak;
    return c;
}

}  // namespace tallowmere
