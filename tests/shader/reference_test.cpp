// The reference is the judge of the GPU results, so it is checked against
// published figures first. Runs without a GPU.
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tallowmere::reference {
namespace {

TEST(Reference, Bt2020ToBt709FromPrimariesMatchesThePublishedMatrix) {
    // ITU-R BT.2087 gives the matrix rounded to four decimals.
    const double published[3][3] = {{1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};
    for (int c = 0; c < 3; ++c) {
        const Rgb in{c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
        const Rgb out = bt2020_to_bt709(in);
        EXPECT_NEAR(out.r, published[0][c], 1e-4) << c;
        EXPECT_NEAR(out.g, published[1][c], 1e-4) << c;
        EXPECT_NEAR(out.b, published[2][c], 1e-4) << c;
    }
}

TEST(Reference, MatricesInvertAndHitPublishedCoefficients) {
    for (Matrix m : {Matrix::Bt601, Matrix::Bt709, Matrix::Bt2020}) {
        const Rgb c{0.3, 0.6, 0.2};
        double y, cb, cr;
        rgb_to_ycbcr(c, m, y, cb, cr);
        const Rgb back = ycbcr_to_rgb(y, cb, cr, m);
        EXPECT_NEAR(back.r, c.r, 1e-12);
        EXPECT_NEAR(back.g, c.g, 1e-12);
        EXPECT_NEAR(back.b, c.b, 1e-12);
    }
    // Pure Cr on a mid grey: R rises by the published 2(1-Kr).
    EXPECT_NEAR(ycbcr_to_rgb(0.5, 0, 0.1, Matrix::Bt709).r - 0.5, 0.15748, 1e-9);
    EXPECT_NEAR(ycbcr_to_rgb(0.5, 0, 0.1, Matrix::Bt601).r - 0.5, 0.1402, 1e-9);
    EXPECT_NEAR(ycbcr_to_rgb(0.5, 0.1, 0, Matrix::Bt2020).b - 0.5, 0.18814, 1e-9);
    EXPECT_NEAR(0.5 - ycbcr_to_rgb(0.5, 0.1, 0, Matrix::Bt601).g, 0.0344136, 1e-7);
}

TEST(Reference, CodeLevels) {
    EXPECT_DOUBLE_EQ(luma_level(16, 8, false), 0);
    EXPECT_DOUBLE_EQ(luma_level(235, 8, false), 1);
    EXPECT_DOUBLE_EQ(luma_level(64, 10, false), 0);
    EXPECT_DOUBLE_EQ(luma_level(940, 10, false), 1);
    EXPECT_DOUBLE_EQ(chroma_level(240, 8, false), 0.5);
    EXPECT_DOUBLE_EQ(chroma_level(960, 10, false), 0.5);
    EXPECT_DOUBLE_EQ(luma_level(255, 8, true), 1);
    EXPECT_DOUBLE_EQ(luma_level(1023, 10, true), 1);
}

TEST(Reference, TransferFunctionsAtKnownPoints) {
    EXPECT_NEAR(pq_to_nits(1.0), 10000, 1e-9);
    EXPECT_NEAR(pq_to_nits(0.0), 0, 1e-12);
    EXPECT_NEAR(nits_to_pq(100), 0.5081, 1e-4);  // the commonly quoted 100-nit code value
    EXPECT_NEAR(pq_to_nits(nits_to_pq(1000)), 1000, 1e-9);
    const Rgb hlg_white = hlg_to_nits({1, 1, 1}, 1000);
    EXPECT_NEAR(hlg_white.g, 1000, 0.1);
    // Reference white of BT.2408: HLG 75% is 203 nits on a 1000-nit display.
    EXPECT_NEAR(hlg_to_nits({0.75, 0.75, 0.75}, 1000).g, 203, 1.0);
}

TEST(Reference, ToneMapSendsPeakToWhiteAndKeepsGreysGrey) {
    const Rgb white = tone_map_sdr({1000, 1000, 1000}, 1000);
    EXPECT_NEAR(white.r, 1, 1e-12);
    const Rgb grey = tone_map_sdr({100, 100, 100}, 1000);
    EXPECT_NEAR(grey.r, grey.g, 1e-12);
    EXPECT_NEAR(grey.g, grey.b, 1e-12);
    EXPECT_LT(grey.r, 1);
}

TEST(Reference, CatmullRomInterpolatesAndPreservesFlatPictures) {
    Image ramp{4, 1, {{0, 0, 0}, {1.0 / 3, 0, 0}, {2.0 / 3, 0, 0}, {1, 0, 0}}};
    EXPECT_NEAR(catmull_rom(ramp, 4, 1).pixels[2].r, 2.0 / 3, 1e-12);  // 1:1 is the identity
    const Image up = catmull_rom(Image{3, 3, std::vector<Rgb>(9, {0.3, 0.5, 0.7})}, 7, 5);
    for (const Rgb& c : up.pixels) EXPECT_NEAR(c.g, 0.5, 1e-12);
}

}  // namespace
}  // namespace tallowmere::reference
