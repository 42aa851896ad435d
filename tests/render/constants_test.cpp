/*
 * Checks the constant block shared with the shader: first its byte layout, then the two functions
 * that fill it. One function supplies the values for colour conversion and the other those for
 * scaling, and both set the source size. Each leaves the members that belong to the other at zero,
 * so the tests check the zeros as well as the values. Expected numbers are written as fractions of
 * code values and then checked again by applying the shader's formula.
 */
#include "render/constants.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace tallowmere {
namespace {

// Float literals against float arithmetic of the same fractions.
constexpr float kExact = 1e-6f;

// The cbuffer packs the sixteen floats into four registers; the C++ mirror
// must put every member at the byte the shader reads it from.
TEST(ShaderConstantsLayout, MatchesTheRegisterLayoutOfTheShader) {
    struct Member {
        const char* name;
        std::size_t offset;
        std::size_t expected;
    };
    // Each two-float size must stay inside one 16-byte register, since HLSL does not let a vector
    // cross that boundary. srcSize takes bytes 16 to 23 and dstSize 24 to 31, so together they
    // fill the second register. The last float starts at 60 and ends the block at 64 bytes, four
    // full registers.
    const Member members[] = {
        {"yOff", offsetof(ShaderConstants, yOff), 0},          {"yScale", offsetof(ShaderConstants, yScale), 4},
        {"cScale", offsetof(ShaderConstants, cScale), 8},      {"matrixId", offsetof(ShaderConstants, matrixId), 12},
        {"srcSize", offsetof(ShaderConstants, srcSize), 16},   {"dstSize", offsetof(ShaderConstants, dstSize), 24},
        {"lod", offsetof(ShaderConstants, lod), 32},           {"sharp", offsetof(ShaderConstants, sharp), 36},
        {"field", offsetof(ShaderConstants, field), 40},       {"outMode", offsetof(ShaderConstants, outMode), 44},
        {"transfer", offsetof(ShaderConstants, transfer), 48}, {"peak", offsetof(ShaderConstants, peak), 52},
        {"cMid", offsetof(ShaderConstants, cMid), 56},         {"pad", offsetof(ShaderConstants, pad), 60},
    };
    for (const Member& m : members) EXPECT_EQ(m.offset, m.expected) << m.name;
}

// Holds the expected constants together with sample codes, so a row can check both the numbers and
// their effect. Luma is shifted by y_off, chroma by c_mid, which puts neutral chroma at zero.
struct RangeCase {
    PixelFormat format;
    bool full;
    float y_off, y_scale, c_scale, c_mid;
    // Code values as the texture returns them (normalised), and what they
    // must become after (v - off) * scale.
    float black, white, chroma_max, chroma_max_out;
};

// 8-bit codes read as x / 255; P010 keeps 10-bit codes << 6 read as x / 65535.
constexpr float u8(int code) { return static_cast<float>(code) / 255.0f; }
// The shift leaves the low six bits zero. Code 64 becomes 4096 and code 940 becomes 60160; their
// difference, 56064, is the divisor in the limited luma scale.
constexpr float p010(int code10) { return static_cast<float>(code10 << 6) / 65535.0f; }

// Limited 8-bit luma spans 235 - 16 = 219 codes and maps to 0..1; chroma 240 lies 112 above the
// midpoint, and 112 / 224 gives 0.5. In full range the midpoint stays at 128, so the top chroma
// code reaches only 127 / 255, just under a half. P010 behaves the same way: (65472 - 32768) /
// 65472 equals 511 / 1023.
const RangeCase kRangeCases[] = {
    // Every 8-bit container shares one row.
    {PixelFormat::Nv12, false, 16.0f / 255, 255.0f / 219, 255.0f / 224, 128.0f / 255, u8(16), u8(235), u8(240), 0.5f},
    {PixelFormat::Yuy2, false, 16.0f / 255, 255.0f / 219, 255.0f / 224, 128.0f / 255, u8(16), u8(235), u8(240), 0.5f},
    {PixelFormat::Uyvy, false, 16.0f / 255, 255.0f / 219, 255.0f / 224, 128.0f / 255, u8(16), u8(235), u8(240), 0.5f},
    {PixelFormat::Bgra, false, 16.0f / 255, 255.0f / 219, 255.0f / 224, 128.0f / 255, u8(16), u8(235), u8(240), 0.5f},
    {PixelFormat::Nv12, true, 0, 1, 1, 128.0f / 255, u8(0), u8(255), u8(255), 127.0f / 255},
    {PixelFormat::Yuy2, true, 0, 1, 1, 128.0f / 255, u8(0), u8(255), u8(255), 127.0f / 255},
    {PixelFormat::Uyvy, true, 0, 1, 1, 128.0f / 255, u8(0), u8(255), u8(255), 127.0f / 255},
    {PixelFormat::Bgra, true, 0, 1, 1, 128.0f / 255, u8(0), u8(255), u8(255), 127.0f / 255},
    // 16-bit row: P010 only.
    {PixelFormat::P010, false, 4096.0f / 65535, 65535.0f / 56064, 65535.0f / 57344, 32768.0f / 65535, p010(64),
     p010(940), p010(960), 0.5f},
    {PixelFormat::P010, true, 0, 65535.0f / 65472, 65535.0f / 65472, 32768.0f / 65535, p010(0), p010(1023), p010(1023),
     511.0f / 1023},
};

TEST(ConversionConstants, RangeRowPerContainerMapsBlackAndWhiteCodes) {
    for (const RangeCase& c : kRangeCases) {
        const std::string what = "format " + std::to_string(static_cast<int>(c.format)) + (c.full ? " full" : " limited");
        // Only format and range vary here; matrix, size and field stay fixed so that a failure
        // points to the range row.
        const ShaderConstants k = conversion_constants(c.format, Matrix::Bt709, c.full, 16, 16, Field::None);
        EXPECT_NEAR(k.yOff, c.y_off, kExact) << what;
        EXPECT_NEAR(k.yScale, c.y_scale, kExact) << what;
        EXPECT_NEAR(k.cScale, c.c_scale, kExact) << what;
        EXPECT_NEAR(k.cMid, c.c_mid, kExact) << what;
        // Applies the constants to real codes as the shader would. This catches an offset and a
        // scale that do not belong together, for example a limited offset paired with a full-range
        // scale.
        EXPECT_NEAR((c.black - k.yOff) * k.yScale, 0.0f, kExact) << what;
        EXPECT_NEAR((c.white - k.yOff) * k.yScale, 1.0f, kExact) << what;
        EXPECT_NEAR((c.chroma_max - k.cMid) * k.cScale, c.chroma_max_out, kExact) << what;
    }
}

TEST(ConversionConstants, RangeValuesAsPublished) {
    // The rounded figures the constants are documented with.
    const ShaderConstants l8 = conversion_constants(PixelFormat::Nv12, Matrix::Bt709, false, 2, 2, Field::None);
    // Offsets get the tighter tolerance because floats are denser below 1. Just above 1
    // neighbouring floats are about 1.2e-7 apart, so the scales are given 1e-6.
    EXPECT_NEAR(l8.yOff, 0.0627451f, 1e-7f);
    EXPECT_NEAR(l8.yScale, 1.1643835f, 1e-6f);
    EXPECT_NEAR(l8.cScale, 1.1383928f, 1e-6f);
    EXPECT_NEAR(l8.cMid, 0.5019608f, 1e-7f);
    const ShaderConstants l16 = conversion_constants(PixelFormat::P010, Matrix::Bt709, false, 2, 2, Field::None);
    // The P010 offset is 4096 / 65535, not the 8-bit 16 / 255. The two differ by about 0.00024,
    // far more than the tolerance, so using the 8-bit row for P010 would fail here.
    EXPECT_NEAR(l16.yOff, 0.06250095f, 1e-7f);
    EXPECT_NEAR(l16.yScale, 1.1689320f, 1e-6f);
    EXPECT_NEAR(l16.cScale, 1.1428397f, 1e-6f);
    EXPECT_NEAR(l16.cMid, 0.50000763f, 1e-7f);
    const ShaderConstants f16 = conversion_constants(PixelFormat::P010, Matrix::Bt709, true, 2, 2, Field::None);
    // Slightly above 1 because the highest 10-bit code reads as 65472 / 65535, and the scale must
    // lift it to exactly white.
    EXPECT_NEAR(f16.yScale, 1.0009623f, 1e-6f);
}

TEST(ConversionConstants, MatrixIdBt601Bt2020ElseBt709) {
    struct Case {
        Matrix matrix;
        float id;
    };
    // Auto and an unnamed value both give 1, so the shader receives a usable matrix number even
    // when the caller has not resolved the choice.
    const Case cases[] = {
        {Matrix::Bt601, 0}, {Matrix::Bt709, 1}, {Matrix::Bt2020, 2}, {Matrix::Auto, 1}, {static_cast<Matrix>(9), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(conversion_constants(PixelFormat::Nv12, c.matrix, false, 8, 8, Field::None).matrixId, c.id)
            << static_cast<int>(c.matrix);
}

TEST(ConversionConstants, SizeAndFieldSetScaleMembersZero) {
    struct Case {
        std::uint32_t w, h;
        Field field;
        float shader_field;  // the shader's numbers: -1 none, 0 keep even rows, 1 keep odd rows
    };
    // The odd size 1281 by 721 must arrive unrounded. The field number has to be -1 when no field
    // is chosen, because 0 already means keeping the even rows.
    const Case cases[] = {{1920, 1080, Field::None, -1},
                          {720, 480, Field::Top, 0},
                          {1281, 721, Field::Bottom, 1},
                          {3840, 2160, Field::None, -1}};
    for (const Case& c : cases) {
        const ShaderConstants k = conversion_constants(PixelFormat::P010, Matrix::Bt2020, false, c.w, c.h, c.field);
        EXPECT_EQ(k.srcSize[0], static_cast<float>(c.w));
        EXPECT_EQ(k.srcSize[1], static_cast<float>(c.h));
        EXPECT_EQ(k.field, c.shader_field);
        // From here on the members belong to scaling, and the conversion must leave them at zero.
        EXPECT_EQ(k.dstSize[0], 0.0f);
        EXPECT_EQ(k.dstSize[1], 0.0f);
        EXPECT_EQ(k.lod, 0.0f);
        EXPECT_EQ(k.sharp, 0.0f);
        EXPECT_EQ(k.outMode, 0.0f);
        EXPECT_EQ(k.transfer, 0.0f);
        EXPECT_EQ(k.peak, 0.0f);
        EXPECT_EQ(k.pad, 0.0f);
    }
}

// The mirror image of the previous test: geometry, filter and output values are carried over, and
// the conversion members stay zero.
TEST(ScaleConstants, CarryGeometryFilterAndOutputWithConversionMembersZero) {
    struct Case {
        std::uint32_t src_w, src_h;
        float dst_w, dst_h, lod;
        Scaling scaling;
        OutputMode out_mode;
        Transfer transfer;
        float expect_sharp, expect_out_mode, expect_transfer;
    };
    using S = Scaling;
    using O = OutputMode;
    // Smooth gives 0 and sharp 1; the output modes give 0, 1 and 2 in the order as is, mapped, HDR
    // display. For the transfer only HLG gives 2, while SDR, PQ and auto all give 1. The level of
    // detail is passed in by the caller and must come back unchanged.
    const Case cases[] = {
        {1920, 1080, 1000, 563, 0.9475f, S::Smooth, O::AsIs, Transfer::Sdr, 0, 0, 1},
        {3840, 2160, 960, 540, 2, S::Sharp, O::HdrMapped, Transfer::Pq, 1, 1, 1},
        {1280, 720, 2560, 1440, 0, S::Sharp, O::HdrDisplay, Transfer::Hlg, 1, 2, 2},
        {640, 480, 1778, 1000, 0, S::Smooth, O::HdrMapped, Transfer::Hlg, 0, 1, 2},
        {640, 480, 640, 480, 0, S::Smooth, O::AsIs, Transfer::Auto, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const ShaderConstants k = scale_constants(c.src_w, c.src_h, c.dst_w, c.dst_h, c.lod, c.scaling, c.out_mode,
                                                  c.transfer);
        EXPECT_EQ(k.srcSize[0], static_cast<float>(c.src_w));
        EXPECT_EQ(k.srcSize[1], static_cast<float>(c.src_h));
        EXPECT_EQ(k.dstSize[0], c.dst_w);
        EXPECT_EQ(k.dstSize[1], c.dst_h);
        EXPECT_EQ(k.lod, c.lod);
        EXPECT_EQ(k.sharp, c.expect_sharp);
        EXPECT_EQ(k.outMode, c.expect_out_mode);
        EXPECT_EQ(k.transfer, c.expect_transfer);
        // The peak is filled in for every row, including those whose output mode is as is.
        EXPECT_EQ(k.peak, kPeak);
        // Zero here, not the -1 that the conversion uses for no field.
        EXPECT_EQ(k.field, 0.0f);
        EXPECT_EQ(k.yOff, 0.0f);
        EXPECT_EQ(k.yScale, 0.0f);
        EXPECT_EQ(k.cScale, 0.0f);
        EXPECT_EQ(k.matrixId, 0.0f);
        EXPECT_EQ(k.cMid, 0.0f);
        EXPECT_EQ(k.pad, 0.0f);
    }
}

TEST(ScaleConstants, PeakMapsOneThousandNitsToWhite) {
    // This is 1000 / 203, the same ratio the next check computes on its own.
    EXPECT_NEAR(kPeak, 4.926108f, 1e-6f);
    // Extended Reinhard with white point peak: l = peak gives exactly 1.
    const float l = 1000.0f / 203.0f;
    // With l equal to the peak, l / (peak * peak) reduces to 1 / l, so the product becomes (l + 1)
    // / (1 + l) = 1. Changing kPeak alone would move that point away from white.
    EXPECT_NEAR(l * (1 + l / (kPeak * kPeak)) / (1 + l), 1.0f, kExact);
}

}  // namespace
}  // namespace tallowmere
