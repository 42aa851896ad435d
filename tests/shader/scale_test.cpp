// The scale pass on the GPU against the CPU reference: Catmull-Rom, sharp
// pixels, mip levels, the viewport, and the output transfers; then the two
// passes chained as the renderer runs them.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "render/constants.h"
#include "support.h"

namespace tallowmere::shader_test {
namespace {

// An 8-bit target rounds to the nearest code: half a step, plus float32 slack.
constexpr double kUnorm8 = 0.5 / 255 + 1e-4;
// Bilinear taps between texels: samplers resolve positions to 8 sub-texel
// bits (Direct3D 11 requires 8, lavapipe has 8), so a tap's weight may be off
// by 1/512 of the difference of two texels; the 9-tap Catmull-Rom sums three
// such errors per axis.
constexpr double kBilinearWeights = 3.0 / 256;
// Absolute light from the GPU's float32 pow/exp against double precision,
// and the 4-decimal BT.2020 -> BT.709 matrix against the one derived from
// the primaries (up to 1e-4 of the value).
constexpr double kLightRelative = 5e-4;
constexpr double kLightFloor = 1e-5;  // scRGB units, near black
// The SDR mapping ends in gamma 1/2.2, which magnifies small errors near
// black; over the visible range 1e-3 is a quarter of an 8-bit step.
constexpr double kMapped = 1e-3;
// The chained passes quantise the intermediate to 8 or 10 bits on the GPU;
// the reference rounds the same way, but a value right at a rounding
// boundary may round the other way there: one 10-bit step of PQ, decoded
// and tone mapped, stays within two 8-bit output steps.
constexpr double kChain = 2.0 / 255 + 1e-4;

// Deterministic pseudo-random picture.
reference::Image noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    reference::Image img{w, h, {}};
    std::uint32_t s = seed;
    auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return static_cast<double>((s >> 24) & 0xff) / 255;
    };
    for (std::uint32_t i = 0; i < w * h; ++i) img.pixels.push_back({next(), next(), next()});
    return img;
}

// What an RGBA8 texture of the image holds.
reference::Image quantised8(reference::Image img) {
    for (auto& c : img.pixels)
        c = {std::round(c.r * 255) / 255, std::round(c.g * 255) / 255, std::round(c.b * 255) / 255};
    return img;
}

std::uint16_t to_half(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const int exp = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
    std::uint32_t man = x & 0x7fffffu;
    if (exp <= 0) return static_cast<std::uint16_t>(sign);  // the tests use no values this small
    if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    man += 0x1000u;  // round to nearest
    std::uint32_t h = (static_cast<std::uint32_t>(exp) << 10) + (man >> 13);
    return static_cast<std::uint16_t>(sign | std::min(h, 0x7bffu));
}

class Scale : public GpuTest {
protected:
    // A float texture the linear sampler can filter: RGBA32F, or RGBA16F on a
    // device without float32 filtering.
    std::unique_ptr<gpu::Image> float_texture(const reference::Image& img) {
        if (gpu().can_filter(VK_FORMAT_R32G32B32A32_SFLOAT))
            return gpu().texture(VK_FORMAT_R32G32B32A32_SFLOAT, img.width, img.height,
                                 {texture_bytes(img, VK_FORMAT_R32G32B32A32_SFLOAT)});
        std::vector<std::uint8_t> bytes;
        for (const auto& c : img.pixels)
            for (double v : {c.r, c.g, c.b, 1.0}) {
                const std::uint16_t h = to_half(static_cast<float>(v));
                bytes.push_back(static_cast<std::uint8_t>(h & 0xff));
                bytes.push_back(static_cast<std::uint8_t>(h >> 8));
            }
        return gpu().texture(VK_FORMAT_R16G16B16A16_SFLOAT, img.width, img.height, {bytes});
    }

    std::optional<std::vector<gpu::Texel>> scale(const gpu::Image& intermediate, std::uint32_t dst_w,
                                                 std::uint32_t dst_h, float lod, Scaling scaling, OutputMode out_mode,
                                                 Transfer transfer, VkFormat target_format) {
        const auto target = gpu().target(target_format, dst_w, dst_h);
        if (!target) return std::nullopt;
        const ShaderConstants k = scale_constants(intermediate.width(), intermediate.height(), static_cast<float>(dst_w),
                                                  static_cast<float>(dst_h), lod, scaling, out_mode, transfer);
        const gpu::Viewport vp{0, 0, static_cast<float>(dst_w), static_cast<float>(dst_h)};
        if (!gpu().draw("ps_scale", k, *target, vp, intermediate, nullptr)) return std::nullopt;
        return gpu().read(*target);
    }
};

TEST_F(Scale, OneToOneReproducesTheIntermediateWithEitherFilter) {
    const reference::Image src = quantised8(noise(13, 9, 7));
    const auto tex = gpu().texture(VK_FORMAT_R8G8B8A8_UNORM, 13, 9, {texture_bytes(src, VK_FORMAT_R8G8B8A8_UNORM)});
    ASSERT_TRUE(tex) << gpu().error();
    for (Scaling scaling : {Scaling::Smooth, Scaling::Sharp}) {
        const auto out = scale(*tex, 13, 9, 0, scaling, OutputMode::AsIs, Transfer::Sdr, VK_FORMAT_R8G8B8A8_UNORM);
        ASSERT_TRUE(out) << gpu().error();
        EXPECT_TRUE(matches(*out, src, kUnorm8)) << (scaling == Scaling::Sharp ? "sharp" : "bicubic");
    }
}

TEST_F(Scale, BicubicMatchesSixteenTapCatmullRom) {
    struct Case {
        std::uint32_t sw, sh, dw, dh;
        std::uint32_t seed;
    };
    // Enlargements by awkward factors, and a ratio at the 1.001 limit where
    // the filter still runs instead of a mip level.
    const Case cases[] = {{7, 5, 17, 12, 1}, {6, 4, 13, 19, 2}, {2000, 1, 1999, 1, 3}, {3, 3, 8, 8, 4}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) +
                                 "x" + std::to_string(c.dh);
        reference::Image src = quantised8(noise(c.sw, c.sh, c.seed));
        if (c.seed == 4)  // full-contrast checkerboard: the overshoot must be clamped
            for (std::uint32_t i = 0; i < src.pixels.size(); ++i) {
                const double v = ((i % c.sw) + (i / c.sw)) % 2 ? 1.0 : 0.0;
                src.pixels[i] = {v, 1 - v, v};
            }
        const auto tex = gpu().texture(VK_FORMAT_R8G8B8A8_UNORM, c.sw, c.sh,
                                       {texture_bytes(src, VK_FORMAT_R8G8B8A8_UNORM)});
        ASSERT_TRUE(tex) << gpu().error();
        const auto out = scale(*tex, c.dw, c.dh, 0, Scaling::Smooth, OutputMode::AsIs, Transfer::Sdr,
                               VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(out) << what << ": " << gpu().error();
        EXPECT_TRUE(matches(*out, reference::catmull_rom(src, c.dw, c.dh), kBilinearWeights)) << what;
    }
}

TEST_F(Scale, SharpPixelsAtIntegerFactorsAreNearestNeighbour) {
    struct Case {
        std::uint32_t dw, dh;
    };
    const Case cases[] = {{10, 8}, {15, 12}, {20, 4}, {5, 16}};
    const reference::Image src = quantised8(noise(5, 4, 11));
    const auto tex = gpu().texture(VK_FORMAT_R8G8B8A8_UNORM, 5, 4, {texture_bytes(src, VK_FORMAT_R8G8B8A8_UNORM)});
    ASSERT_TRUE(tex) << gpu().error();
    for (const Case& c : cases) {
        const auto out = scale(*tex, c.dw, c.dh, 0, Scaling::Sharp, OutputMode::AsIs, Transfer::Sdr,
                               VK_FORMAT_R8G8B8A8_UNORM);
        ASSERT_TRUE(out) << gpu().error();
        EXPECT_TRUE(matches(*out, reference::nearest(src, c.dw, c.dh), kUnorm8)) << c.dw << "x" << c.dh;
    }
}

TEST_F(Scale, SharpPixelsAtOtherFactorsBlendOnlyAtTexelEdges) {
    struct Case {
        std::uint32_t dw, dh;
    };
    // 6 -> 5 shrinks: were it drawn without a mip level, the blend band must
    // not turn negative (the scale factor counts as at least 1).
    const Case cases[] = {{15, 12}, {8, 7}, {31, 9}, {5, 5}};
    const reference::Image src = quantised8(noise(6, 5, 12));
    const auto tex = gpu().texture(VK_FORMAT_R8G8B8A8_UNORM, 6, 5, {texture_bytes(src, VK_FORMAT_R8G8B8A8_UNORM)});
    ASSERT_TRUE(tex) << gpu().error();
    for (const Case& c : cases) {
        const auto out = scale(*tex, c.dw, c.dh, 0, Scaling::Sharp, OutputMode::AsIs, Transfer::Sdr,
                               VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(out) << gpu().error();
        EXPECT_TRUE(matches(*out, reference::sharp_pixels(src, c.dw, c.dh), kBilinearWeights)) << c.dw << "x" << c.dh;
    }
}

TEST_F(Scale, ShrinkingSamplesTheRequestedMipLevel) {
    // A 4:1 shrink of a 16x16 picture with its box-filtered mip chain (what
    // GenerateMips makes) shows level 2, the mean of each 4x4 block.
    std::vector<reference::Image> levels{quantised8(noise(16, 16, 21))};
    while (levels.back().width > 1) levels.push_back(quantised8(reference::box_half(levels.back())));
    std::vector<std::vector<std::uint8_t>> bytes;
    bytes.reserve(levels.size());
    for (const auto& l : levels) bytes.push_back(texture_bytes(l, VK_FORMAT_R8G8B8A8_UNORM));
    const auto tex = gpu().texture(VK_FORMAT_R8G8B8A8_UNORM, 16, 16, bytes);
    ASSERT_TRUE(tex) << gpu().error();
    const auto out = scale(*tex, 4, 4, 2, Scaling::Smooth, OutputMode::AsIs, Transfer::Sdr, VK_FORMAT_R8G8B8A8_UNORM);
    ASSERT_TRUE(out) << gpu().error();
    EXPECT_TRUE(matches(*out, levels[2], kUnorm8));

    // Level 0 a pattern, the smaller levels flat colours of their own: the
    // level (and the blend between two levels) the lod asks for. At 0.001
    // and below no mip is used: the filter of the sharp setting runs on
    // level 0 (sharp bilinear is plain bilinear when shrinking).
    const reference::Image level0 = quantised8(noise(16, 16, 22));
    const reference::Rgb colours[5] = {{}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}};
    std::vector<std::vector<std::uint8_t>> mixed_bytes{texture_bytes(level0, VK_FORMAT_R8G8B8A8_UNORM)};
    for (std::uint32_t i = 1; i < 5; ++i)
        mixed_bytes.push_back(texture_bytes(flat(16 >> i, 16 >> i, colours[i]), VK_FORMAT_R8G8B8A8_UNORM));
    const auto mixed = gpu().texture(VK_FORMAT_R8G8B8A8_UNORM, 16, 16, mixed_bytes);
    ASSERT_TRUE(mixed) << gpu().error();
    struct Case {
        float lod;
        Scaling scaling;
        reference::Image expected;
    };
    const Case cases[] = {
        {2, Scaling::Smooth, flat(4, 4, colours[2])},
        {1, Scaling::Sharp, flat(4, 4, colours[1])},
        {4, Scaling::Smooth, flat(4, 4, colours[4])},
        {1.5f, Scaling::Smooth, flat(4, 4, {0, 0.5, 0.5})},
        {0.001f, Scaling::Smooth, reference::catmull_rom(level0, 4, 4)},
        {0.001f, Scaling::Sharp, reference::sharp_pixels(level0, 4, 4)},
        {0, Scaling::Smooth, reference::catmull_rom(level0, 4, 4)},
    };
    for (const Case& c : cases) {
        const auto px = scale(*mixed, 4, 4, c.lod, c.scaling, OutputMode::AsIs, Transfer::Sdr,
                              VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(px) << gpu().error();
        // Trilinear blends the two levels with 8-bit weights as well.
        EXPECT_TRUE(matches(*px, c.expected, kBilinearWeights))
            << "lod " << c.lod << (c.scaling == Scaling::Sharp ? " sharp" : "");
    }
}

TEST_F(Scale, ThePictureFillsTheViewportOnlyAndTheRestStaysBlack) {
    // A 4x2 picture doubled into the rectangle (2, 3, 8, 4) of a 12x10
    // target, as the renderer draws into the back buffer.
    const reference::Image src = quantised8(noise(4, 2, 31));
    const auto tex = gpu().texture(VK_FORMAT_R8G8B8A8_UNORM, 4, 2, {texture_bytes(src, VK_FORMAT_R8G8B8A8_UNORM)});
    const auto target = gpu().target(VK_FORMAT_R8G8B8A8_UNORM, 12, 10);
    ASSERT_TRUE(tex && target) << gpu().error();
    const ShaderConstants k = scale_constants(4, 2, 8, 4, 0, Scaling::Sharp, OutputMode::AsIs, Transfer::Sdr);
    ASSERT_TRUE(gpu().draw("ps_scale", k, *target, {2, 3, 8, 4}, *tex, nullptr)) << gpu().error();
    const auto out = gpu().read(*target);
    ASSERT_TRUE(out) << gpu().error();
    reference::Image expected = flat(12, 10, {0, 0, 0});
    const reference::Image inner = reference::nearest(src, 8, 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) expected.pixels[(y + 3) * 12 + x + 2] = inner.pixels[y * 8 + x];
    EXPECT_TRUE(matches(*out, expected, kUnorm8));
}

// One row of encoded colours through the scale pass at 1:1 (every tap on a
// texel centre, so the output stage sees the texels exactly).
class Output : public Scale {
protected:
    void check(const std::vector<reference::Rgb>& encoded, OutputMode mode, Transfer transfer, double relative,
               double floor, const char* what) {
        const reference::Image src{static_cast<std::uint32_t>(encoded.size()), 1, encoded};
        const auto tex = float_texture(src);
        ASSERT_TRUE(tex) << gpu().error();
        // The texel values as the GPU holds them (float16 on some devices).
        const auto held = gpu().read(*tex);
        ASSERT_TRUE(held) << gpu().error();
        const auto out = scale(*tex, src.width, 1, 0, Scaling::Smooth, mode, transfer, VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(out) << gpu().error();
        reference::Image expected{src.width, 1, {}};
        for (const gpu::Texel& t : *held) expected.pixels.push_back(reference::output({t.r, t.g, t.b}, mode, transfer));
        if (relative > 0)
            EXPECT_TRUE(matches_relative(*out, expected, relative, floor)) << what;
        else
            EXPECT_TRUE(matches(*out, expected, floor)) << what;
        last_ = *out;
    }
    std::vector<gpu::Texel> last_;
};

using reference::nits_to_pq;

TEST_F(Output, SdrSignalsPassUnchanged) {
    check({{0, 0, 0}, {0.25, 0.5, 0.75}, {1, 1, 1}, {0.9, 0.1, 0.3}}, OutputMode::AsIs, Transfer::Sdr, 0, 1e-6, "as is");
}

TEST_F(Output, PqDecodesToAbsoluteLightInScrgb) {
    const double pq1000 = nits_to_pq(1000), pq203 = nits_to_pq(203), pq100 = nits_to_pq(100);
    check({{1, 1, 1}, {0, 0, 0}, {pq1000, pq1000, pq1000}, {pq203, pq100, pq1000}, {0.1, 0.3, 0.6}, {0.58, 0.5, 0.4}},
          OutputMode::HdrDisplay, Transfer::Pq, kLightRelative, kLightFloor, "PQ scRGB");
    // Code value 1.0 is 10000 nits: 125 in scRGB's 80-nit units (white keeps
    // its level through the primaries conversion, whose rows sum to 1).
    EXPECT_NEAR(last_[0].r, 125.0, 125.0 * kLightRelative);
    EXPECT_NEAR(last_[0].g, 125.0, 125.0 * kLightRelative);
    EXPECT_NEAR(last_[0].b, 125.0, 125.0 * kLightRelative);
    EXPECT_NEAR(last_[2].g, 1000.0 / 80, 12.5 * kLightRelative);
}

TEST_F(Output, HlgIsShownAsOnAThousandNitDisplay) {
    // 0.47 and 0.49 lie just below the joint of the two curve pieces.
    check({{1, 1, 1},
           {0.5, 0.5, 0.5},
           {0.75, 0.75, 0.75},
           {0.2, 0.6, 0.9},
           {0, 0, 0},
           {0.3, 0.3, 0.8},
           {0.47, 0.47, 0.47},
           {0.49, 0.53, 0.45}},
          OutputMode::HdrDisplay, Transfer::Hlg, kLightRelative, kLightFloor, "HLG scRGB");
    EXPECT_NEAR(last_[0].g, 1000.0 / 80, 12.5 * kLightRelative);  // signal white is display peak
}

TEST_F(Output, SaturatedBt2020RedKeepsNegativeComponentsInScrgb) {
    const double e = nits_to_pq(500);
    check({{e, 0, 0}, {0, e, 0}}, OutputMode::HdrDisplay, Transfer::Pq, kLightRelative, kLightFloor, "BT.2020 primaries");
    EXPECT_GT(last_[0].r, 0.0f);
    EXPECT_LT(last_[0].g, -0.1f);  // -0.1246 x 500 / 80 nits: well outside BT.709
    EXPECT_LT(last_[0].b, -0.01f);
    EXPECT_LT(last_[1].r, -0.5f);
}

TEST_F(Output, HdrForAnSdrDisplayMapsOneThousandNitsToWhite) {
    const double pq1000 = nits_to_pq(1000);
    check({{pq1000, pq1000, pq1000},
           {1, 1, 1},
           {nits_to_pq(203), nits_to_pq(203), nits_to_pq(203)},
           {0, 0, 0},
           {nits_to_pq(2000), nits_to_pq(50), nits_to_pq(10)},
           {nits_to_pq(600), 0, 0},
           {0.4, 0.45, 0.5},
           {0.7, 0.2, 0.75}},
          OutputMode::HdrMapped, Transfer::Pq, 0, kMapped, "PQ mapped");
    for (int i : {0, 1}) {  // 1000 nits and anything brighter: white
        EXPECT_NEAR(last_[static_cast<std::size_t>(i)].r, 1.0, kMapped);
        EXPECT_NEAR(last_[static_cast<std::size_t>(i)].g, 1.0, kMapped);
        EXPECT_NEAR(last_[static_cast<std::size_t>(i)].b, 1.0, kMapped);
    }
    // A bright saturated red is pulled toward grey, never clipped per channel.
    EXPECT_GT(last_[5].r, 0.9f);
    EXPECT_GT(last_[5].g, 0.0f);
    check({{1, 1, 1}, {0.75, 0.75, 0.75}, {0.5, 0.2, 0.1}, {0.9, 0.3, 0.2}}, OutputMode::HdrMapped, Transfer::Hlg, 0,
          kMapped, "HLG mapped");
    EXPECT_NEAR(last_[0].g, 1.0, kMapped);
}

// Both passes as the renderer runs them: frame -> intermediate of the
// renderer's format -> scale pass into the back buffer.
class Chain : public Scale {};

TEST_F(Chain, Hdr10FrameThroughTenBitIntermediateToanSdrDisplay) {
    constexpr std::uint32_t w = 8, h = 4;
    const LumaAt luma = [](std::uint32_t x, std::uint32_t y) { return static_cast<int>(64 + 110 * x + 13 * y); };
    const ChromaAt chroma = [](std::uint32_t cx, std::uint32_t cy) {
        return std::pair{static_cast<int>(300 + 90 * cx), static_cast<int>(700 - 80 * cx + 20 * cy)};
    };
    const auto packed = pack_420(PixelFormat::P010, w, h, luma, chroma);
    const FrameTextures tex = upload_frame(gpu(), PixelFormat::P010, packed, w, h);
    const auto intermediate = gpu().target(VK_FORMAT_A2B10G10R10_UNORM_PACK32, w, h);
    ASSERT_TRUE(tex.t0 && tex.t1 && intermediate) << gpu().error();
    ASSERT_TRUE(gpu().draw("ps_nv12", conversion_constants(PixelFormat::P010, Matrix::Bt2020, false, w, h, Field::None),
                           *intermediate, {0, 0, w, h}, *tex.t0, tex.t1.get()))
        << gpu().error();
    const auto out = scale(*intermediate, w, h, 0, Scaling::Smooth, OutputMode::HdrMapped, Transfer::Pq,
                           VK_FORMAT_R8G8B8A8_UNORM);
    ASSERT_TRUE(out) << gpu().error();
    reference::Image expected = reference::convert_frame(PixelFormat::P010, packed, w, h, Matrix::Bt2020, false,
                                                         Field::None);
    for (auto& c : expected.pixels) {
        c = {std::round(c.r * 1023) / 1023, std::round(c.g * 1023) / 1023, std::round(c.b * 1023) / 1023};
        c = reference::output(c, OutputMode::HdrMapped, Transfer::Pq);
    }
    EXPECT_TRUE(matches(*out, expected, kChain));
}

TEST_F(Chain, SdrFrameThroughEightBitIntermediateEnlarged) {
    constexpr std::uint32_t w = 6, h = 4, dw = 15, dh = 9;
    const LumaAt luma = [](std::uint32_t x, std::uint32_t y) { return static_cast<int>(20 + 35 * x + 9 * y); };
    const ChromaAt chroma = [](std::uint32_t p, std::uint32_t y) {
        return std::pair{static_cast<int>(90 + 30 * p), static_cast<int>(160 - 20 * p + 5 * y)};
    };
    const auto packed = pack_422(PixelFormat::Uyvy, w, h, luma, chroma);
    const FrameTextures tex = upload_frame(gpu(), PixelFormat::Uyvy, packed, w, h);
    const auto intermediate = gpu().target(VK_FORMAT_R8G8B8A8_UNORM, w, h);
    ASSERT_TRUE(tex.t0 && intermediate) << gpu().error();
    ASSERT_TRUE(gpu().draw("ps_uyvy", conversion_constants(PixelFormat::Uyvy, Matrix::Bt709, false, w, h, Field::None),
                           *intermediate, {0, 0, w, h}, *tex.t0, nullptr))
        << gpu().error();
    const auto out = scale(*intermediate, dw, dh, 0, Scaling::Smooth, OutputMode::AsIs, Transfer::Sdr,
                           VK_FORMAT_R32G32B32A32_SFLOAT);
    ASSERT_TRUE(out) << gpu().error();
    const reference::Image converted =
        quantised8(reference::convert_frame(PixelFormat::Uyvy, packed, w, h, Matrix::Bt709, false, Field::None));
    // One 8-bit step of the intermediate may round the other way as well.
    EXPECT_TRUE(matches(*out, reference::catmull_rom(converted, dw, dh), kBilinearWeights + 1.0 / 255));
}

}  // namespace
}  // namespace tallowmere::shader_test
