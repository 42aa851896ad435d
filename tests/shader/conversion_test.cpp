// The conversion pass on the GPU against the CPU reference: range, matrix,
// chroma siting, 4:2:2 texel handling and deinterlacing, per entry point.
#include <cmath>
#include <optional>
#include <string>

#include "render/constants.h"
#include "support.h"

namespace tallowmere::shader_test {
namespace {

// An 8-bit target rounds to the nearest code: half a step, plus float32 slack.
constexpr double kUnorm8 = 0.5 / 255 + 1e-4;
// A 10-bit target, likewise.
constexpr double kUnorm10 = 0.5 / 1023 + 1e-4;
// Float target: the shader's matrix literals are rounded to 4-6 digits, the
// reference derives the matrix from Kr/Kb. The widest gap is BT.709's green
// row (0.1873 and 0.4681 for 0.187324 and 0.468124): 2.4e-5 at |Cb|, |Cr| 0.5.
constexpr double kFloat = 5e-5;
// lavapipe filters 8-bit UNORM textures in 8-bit fixed point: an
// interpolated NV12 chroma sample comes back as a whole code, up to one step
// off the exact blend, which the largest matrix coefficient (1.8814) and the
// chroma gain carry into RGB. 16-bit planes and Load are exact.
constexpr double kChromaFilter8 = 1.8814 / 224 + kFloat;
// Bars encoded to whole code values and decoded again: half a luma step
// plus up to 1.9 half chroma steps (the largest matrix coefficient).
constexpr double kBarRoundTrip = 0.5 / 219 + 1.9 * 0.5 / 224 + 1e-4;

double float_tolerance(PixelFormat f) { return f == PixelFormat::Nv12 ? kChromaFilter8 : kFloat; }

std::string name(PixelFormat f) {
    const char* names[] = {"NV12", "P010", "YUY2", "UYVY", "BGRA"};
    return names[static_cast<int>(f)];
}

class Conversion : public GpuTest {
protected:
    // Runs the conversion pass over a packed frame with the constants the
    // renderer writes, into a target of the given format.
    std::optional<std::vector<gpu::Texel>> convert(PixelFormat format, const std::vector<std::uint8_t>& packed,
                                                   std::uint32_t w, std::uint32_t h, Matrix matrix, bool full,
                                                   Field field, VkFormat target_format) {
        const FrameTextures tex = upload_frame(gpu(), format, packed, w, h);
        const auto target = gpu().target(target_format, w, h);
        if (!tex.t0 || !target) return std::nullopt;
        const ShaderConstants k = conversion_constants(format, matrix, full, w, h, field);
        const gpu::Viewport vp{0, 0, static_cast<float>(w), static_cast<float>(h)};
        if (!gpu().draw(conversion_entry(format), k, *target, vp, *tex.t0, tex.t1.get())) return std::nullopt;
        return gpu().read(*target);
    }
};

std::vector<std::uint8_t> grey_frame(PixelFormat f, std::uint32_t w, std::uint32_t h, const LumaAt& luma) {
    const int mid = f == PixelFormat::P010 ? 512 : 128;
    const ChromaAt neutral = [mid](std::uint32_t, std::uint32_t) { return std::pair{mid, mid}; };
    if (f == PixelFormat::Bgra)
        return pack_bgra(w, h, [&](std::uint32_t x, std::uint32_t y) {
            const int v = luma(x, y);
            return std::array<int, 3>{v, v, v};
        });
    if (f == PixelFormat::Yuy2 || f == PixelFormat::Uyvy) return pack_422(f, w, h, luma, neutral);
    return pack_420(f, w, h, luma, neutral);
}

TEST_F(Conversion, RangeMapsBlackAndWhiteCodesToZeroAndOne) {
    struct Case {
        PixelFormat format;
        bool full;
        int black, white, below, above;  // code values
        VkFormat target;
        double tolerance;
    };
    const Case cases[] = {
        {PixelFormat::Nv12, false, 16, 235, 4, 250, VK_FORMAT_R8G8B8A8_UNORM, kUnorm8},
        {PixelFormat::Nv12, true, 0, 255, 0, 255, VK_FORMAT_R8G8B8A8_UNORM, kUnorm8},
        {PixelFormat::Yuy2, false, 16, 235, 4, 250, VK_FORMAT_R8G8B8A8_UNORM, kUnorm8},
        {PixelFormat::Yuy2, true, 0, 255, 0, 255, VK_FORMAT_R8G8B8A8_UNORM, kUnorm8},
        {PixelFormat::Uyvy, false, 16, 235, 4, 250, VK_FORMAT_R8G8B8A8_UNORM, kUnorm8},
        {PixelFormat::Uyvy, true, 0, 255, 0, 255, VK_FORMAT_R8G8B8A8_UNORM, kUnorm8},
        {PixelFormat::Bgra, false, 16, 235, 4, 250, VK_FORMAT_R8G8B8A8_UNORM, kUnorm8},
        {PixelFormat::Bgra, true, 0, 255, 0, 255, VK_FORMAT_R8G8B8A8_UNORM, kUnorm8},
        // P010 carries HDR: the renderer converts it into a 10-bit target.
        {PixelFormat::P010, false, 64, 940, 16, 1000, VK_FORMAT_A2B10G10R10_UNORM_PACK32, kUnorm10},
        {PixelFormat::P010, true, 0, 1023, 0, 1023, VK_FORMAT_A2B10G10R10_UNORM_PACK32, kUnorm10},
    };
    constexpr std::uint32_t w = 6, h = 2;
    for (const Case& c : cases) {
        const std::string what = name(c.format) + (c.full ? " full" : " limited");
        // Columns: black, white, mid grey, below black, above white, a ramp.
        const int codes[w] = {c.black, c.white, (c.black + c.white) / 2, c.below, c.above, c.black + 3};
        const auto packed = grey_frame(c.format, w, h, [&](std::uint32_t x, std::uint32_t) { return codes[x]; });
        const auto out = convert(c.format, packed, w, h, Matrix::Bt709, c.full, Field::None, c.target);
        ASSERT_TRUE(out) << what << ": " << gpu().error();
        for (std::uint32_t y = 0; y < h; ++y) {
            const gpu::Texel& black = (*out)[y * w + 0];
            const gpu::Texel& white = (*out)[y * w + 1];
            EXPECT_NEAR(black.r, 0.0, c.tolerance) << what;
            EXPECT_NEAR(black.b, 0.0, c.tolerance) << what;
            EXPECT_NEAR(white.r, 1.0, c.tolerance) << what;
            EXPECT_NEAR(white.g, 1.0, c.tolerance) << what;
        }
        const auto expected = reference::convert_frame(c.format, packed, w, h, Matrix::Bt709, c.full, Field::None);
        EXPECT_TRUE(matches(*out, expected, c.tolerance)) << what;
    }
}

TEST_F(Conversion, LimitedRangeRgbIsExpandedPerChannelInOrder) {
    const auto packed = pack_bgra(3, 1, [](std::uint32_t x, std::uint32_t) {
        const std::array<int, 3> px[] = {{235, 126, 16}, {16, 235, 126}, {126, 16, 235}};
        return px[x];
    });
    const auto out = convert(PixelFormat::Bgra, packed, 3, 1, Matrix::Bt709, false, Field::None,
                             VK_FORMAT_R32G32B32A32_SFLOAT);
    ASSERT_TRUE(out) << gpu().error();
    const double mid = 110.0 / 219;
    reference::Image expected{3, 1, {{1, mid, 0}, {0, 1, mid}, {mid, 0, 1}}};
    EXPECT_TRUE(matches(*out, expected, kFloat));
    EXPECT_TRUE(matches(*out, reference::convert_frame(PixelFormat::Bgra, packed, 3, 1, Matrix::Bt709, false, Field::None),
                        kFloat));
}

// 75% colour bars, four pixels per bar: white, yellow, cyan, green,
// magenta, red, blue, black.
TEST_F(Conversion, ColourBarsDecodeWithEachMatrix) {
    const reference::Rgb bars[8] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                                    {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};
    struct Case {
        PixelFormat format;
        Matrix matrix;
    };
    const Case cases[] = {
        {PixelFormat::Nv12, Matrix::Bt601}, {PixelFormat::Nv12, Matrix::Bt709}, {PixelFormat::Nv12, Matrix::Bt2020},
        {PixelFormat::P010, Matrix::Bt601}, {PixelFormat::P010, Matrix::Bt709}, {PixelFormat::P010, Matrix::Bt2020},
        {PixelFormat::Yuy2, Matrix::Bt709}, {PixelFormat::Uyvy, Matrix::Bt601}, {PixelFormat::Yuy2, Matrix::Bt2020},
    };
    constexpr std::uint32_t w = 32, h = 4;
    for (const Case& c : cases) {
        const std::string what = name(c.format) + " matrix " + std::to_string(static_cast<int>(c.matrix));
        const double unit = c.format == PixelFormat::P010 ? 4 : 1;
        auto ycc = [&](std::uint32_t x) {
            double y, cb, cr;
            reference::rgb_to_ycbcr(bars[x / 4], c.matrix, y, cb, cr);
            return std::array<int, 3>{static_cast<int>(std::lround((16 + 219 * y) * unit)),
                                      static_cast<int>(std::lround((128 + 224 * cb) * unit)),
                                      static_cast<int>(std::lround((128 + 224 * cr) * unit))};
        };
        const LumaAt luma = [&](std::uint32_t x, std::uint32_t) { return ycc(x)[0]; };
        // Chroma sample i is sited at pixel 2i (both subsamplings).
        const ChromaAt chroma = [&](std::uint32_t i, std::uint32_t) { return std::pair{ycc(2 * i)[1], ycc(2 * i)[2]}; };
        const auto packed = c.format == PixelFormat::Nv12 || c.format == PixelFormat::P010
                                ? pack_420(c.format, w, h, luma, chroma)
                                : pack_422(c.format, w, h, luma, chroma);
        const auto out = convert(c.format, packed, w, h, c.matrix, false, Field::None, VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(out) << what << ": " << gpu().error();
        EXPECT_TRUE(matches(*out, reference::convert_frame(c.format, packed, w, h, c.matrix, false, Field::None),
                            float_tolerance(c.format)))
            << what;
        // Inside a bar (away from the chroma blend at its right edge) the
        // decoded colour is the bar's own.
        std::vector<gpu::Texel> inside;
        reference::Image bar_colours;
        for (std::uint32_t x = 0; x < w; ++x)
            if (x % 4 != 3 || x == w - 1)
                for (std::uint32_t y = 0; y < h; ++y) {
                    inside.push_back((*out)[y * w + x]);
                    bar_colours.pixels.push_back(bars[x / 4]);
                }
        bar_colours.width = static_cast<std::uint32_t>(inside.size());
        bar_colours.height = 1;
        EXPECT_TRUE(matches(inside, bar_colours, kBarRoundTrip)) << what;
    }
}

TEST_F(Conversion, PackedOddPixelsAverageChromaWithClampedNeighbour) {
    struct Case {
        PixelFormat format;
        std::uint32_t width;
    };
    // Even widths end on an odd pixel whose neighbour texel does not exist;
    // odd widths end on an even pixel beside a padding luma.
    const Case cases[] = {{PixelFormat::Yuy2, 6}, {PixelFormat::Yuy2, 5}, {PixelFormat::Uyvy, 6},
                          {PixelFormat::Uyvy, 5}, {PixelFormat::Yuy2, 1}, {PixelFormat::Uyvy, 2}};
    constexpr std::uint32_t h = 2;
    for (const Case& c : cases) {
        const std::string what = name(c.format) + " width " + std::to_string(c.width);
        const LumaAt luma = [](std::uint32_t x, std::uint32_t y) { return static_cast<int>(60 + 25 * x + 5 * y); };
        const ChromaAt chroma = [](std::uint32_t p, std::uint32_t y) {
            return std::pair{static_cast<int>(70 + 45 * p + 3 * y), static_cast<int>(200 - 40 * p)};
        };
        const auto packed = pack_422(c.format, c.width, h, luma, chroma);
        const auto out = convert(c.format, packed, c.width, h, Matrix::Bt709, false, Field::None,
                                 VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(out) << what << ": " << gpu().error();
        EXPECT_TRUE(matches(*out,
                            reference::convert_frame(c.format, packed, c.width, h, Matrix::Bt709, false, Field::None),
                            kFloat))
            << what;
        if (c.width % 2 == 0) {
            // The last pixel: its texel's chroma averaged with itself.
            const std::uint32_t x = c.width - 1, pair = x / 2;
            const auto [cb, cr] = chroma(pair, 0);
            const reference::Rgb e = reference::ycbcr_to_rgb(reference::luma_level(luma(x, 0), 8, false),
                                                             reference::chroma_level(cb, 8, false),
                                                             reference::chroma_level(cr, 8, false), Matrix::Bt709);
            EXPECT_NEAR((*out)[x].r, e.r, kFloat) << what;
            EXPECT_NEAR((*out)[x].g, e.g, kFloat) << what;
            EXPECT_NEAR((*out)[x].b, e.b, kFloat) << what;
        }
    }
}

TEST_F(Conversion, Nv12ChromaIsSitedLeftAndBetweenRows) {
    struct Case {
        PixelFormat format;
        std::uint32_t w, h;
    };
    const Case cases[] = {{PixelFormat::Nv12, 8, 6},
                          {PixelFormat::Nv12, 7, 5},
                          {PixelFormat::P010, 8, 6},
                          {PixelFormat::P010, 5, 3},
                          {PixelFormat::Nv12, 1, 1}};
    for (const Case& c : cases) {
        const std::string what = name(c.format) + " " + std::to_string(c.w) + "x" + std::to_string(c.h);
        const int unit = c.format == PixelFormat::P010 ? 4 : 1;
        const LumaAt luma = [&](std::uint32_t, std::uint32_t) { return 126 * unit; };
        // Steep, different ramps across and down, so a shift by a quarter
        // or half chroma sample in either direction is far outside tolerance.
        const ChromaAt chroma = [&](std::uint32_t cx, std::uint32_t cy) {
            return std::pair{static_cast<int>(40 + 50 * cx + 9 * cy) * unit,
                             static_cast<int>(220 - 13 * cx - 45 * cy) * unit};
        };
        const auto packed = pack_420(c.format, c.w, c.h, luma, chroma);
        const auto out = convert(c.format, packed, c.w, c.h, Matrix::Bt709, false, Field::None,
                                 VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(out) << what << ": " << gpu().error();
        EXPECT_TRUE(matches(*out, reference::convert_frame(c.format, packed, c.w, c.h, Matrix::Bt709, false, Field::None),
                            float_tolerance(c.format)))
            << what;
    }
}

TEST_F(Conversion, DeinterlacingKeepsOneFieldAndRebuildsTheOther) {
    struct Case {
        PixelFormat format;
        std::uint32_t h;
        Field field;
    };
    constexpr Field top = Field::Top, bottom = Field::Bottom, none = Field::None;
    const Case cases[] = {
        {PixelFormat::Nv12, 6, top},    {PixelFormat::Nv12, 6, bottom}, {PixelFormat::Nv12, 5, top},
        {PixelFormat::Nv12, 5, bottom}, {PixelFormat::Nv12, 6, none},   {PixelFormat::P010, 6, bottom},
        {PixelFormat::Yuy2, 6, top},    {PixelFormat::Yuy2, 5, bottom}, {PixelFormat::Uyvy, 6, bottom},
        {PixelFormat::Uyvy, 5, top},    {PixelFormat::Bgra, 6, top},    {PixelFormat::Bgra, 5, bottom},
        {PixelFormat::Nv12, 1, bottom}, {PixelFormat::Bgra, 2, top},
    };
    constexpr std::uint32_t w = 4;
    for (const Case& c : cases) {
        const std::string what = name(c.format) + " height " + std::to_string(c.h) + " field " +
                                 std::to_string(static_cast<int>(c.field));
        const int unit = c.format == PixelFormat::P010 ? 4 : 1;
        // Every row its own luma and chroma, so any wrong row shows.
        const LumaAt luma = [&](std::uint32_t x, std::uint32_t y) {
            return static_cast<int>(30 + 33 * y + 2 * x) * unit;
        };
        const ChromaAt chroma = [&](std::uint32_t cx, std::uint32_t cy) {
            return std::pair{static_cast<int>(60 + 30 * cy + 5 * cx) * unit, static_cast<int>(190 - 25 * cy) * unit};
        };
        std::vector<std::uint8_t> packed;
        if (c.format == PixelFormat::Bgra)
            packed = pack_bgra(w, c.h, [](std::uint32_t x, std::uint32_t y) {
                return std::array<int, 3>{static_cast<int>(20 + 40 * y), static_cast<int>(230 - 35 * y),
                                          static_cast<int>(100 + 10 * x)};
            });
        else if (c.format == PixelFormat::Yuy2 || c.format == PixelFormat::Uyvy)
            packed = pack_422(c.format, w, c.h, luma, chroma);
        else
            packed = pack_420(c.format, w, c.h, luma, chroma);
        const auto out = convert(c.format, packed, w, c.h, Matrix::Bt601, true, c.field, VK_FORMAT_R32G32B32A32_SFLOAT);
        ASSERT_TRUE(out) << what << ": " << gpu().error();
        EXPECT_TRUE(matches(*out, reference::convert_frame(c.format, packed, w, c.h, Matrix::Bt601, true, c.field),
                            float_tolerance(c.format)))
            << what;

        // The edge rules, directly on the GPU picture: keeping the bottom
        // field, row 0 is a copy of row 1; keeping the top field, an even
        // height's last row is a copy of the row above it.
        auto row_equals = [&](std::uint32_t a, std::uint32_t b) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const gpu::Texel &p = (*out)[a * w + x], &q = (*out)[b * w + x];
                if (std::fabs(p.r - q.r) > kFloat || std::fabs(p.g - q.g) > kFloat || std::fabs(p.b - q.b) > kFloat)
                    return false;
            }
            return true;
        };
        if (c.field == Field::Bottom && c.h > 1) {
            EXPECT_TRUE(row_equals(0, 1)) << what;
        }
        if (c.field == Field::Top && c.h % 2 == 0) {
            EXPECT_TRUE(row_equals(c.h - 1, c.h - 2)) << what;
        }
    }
}

}  // namespace
}  // namespace tallowmere::shader_test
