/*
 * Checks the arithmetic that places a picture in a window and chooses how to shrink it.
 * destination_rect fits the picture, corrected by its pixel aspect, into the window;
 * full_mip_levels gives the length of a complete mip chain; scale_filter compares the picture with
 * the drawn rectangle and returns the mip level to sample. The functions work on plain numbers, so
 * no graphics device is needed.
 */
#include "render/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tallowmere {
namespace {

TEST(DestinationRect, AspectModes) {
    using A = AspectChoice;
    struct Case {
        const char* what;
        AspectChoice aspect;
        std::pair<std::uint32_t, std::uint32_t> par;
        std::uint32_t w0, h0, W, H;
        DestRect want;
    };
    // First row: 1000 / (16/9) = 562.5 becomes 563, and the offset (1000 - 563) / 2 = 218.5
    // becomes 218. Fill covers the window instead: the width is 1777.8, rounded to 1778, and x is
    // (1000 - 1778) / 2 = -389, so negative offsets are valid. In the third row 720 * 32/27 =
    // 853.3, and 853.3 / 480 is 16:9.
    const Case cases[] = {
        {"auto letterbox rounds 562.5 up and floors the offset", A::Auto, {1, 1}, 1920, 1080, 1000, 1000, {0, 218, 1000, 563}},
        {"fill crops the sides", A::Fill, {1, 1}, 1920, 1080, 1000, 1000, {-389, 0, 1778, 1000}},
        {"32:27 pixels make 720x480 a 16:9 picture", A::Auto, {32, 27}, 720, 480, 1920, 1080, {0, 0, 1920, 1080}},
        {"ultrawide is 64:27", A::Ultrawide, {1, 1}, 1920, 1080, 2560, 1440, {0, 180, 2560, 1080}},
        {"stretch ignores every aspect", A::Stretch, {32, 27}, 720, 480, 1234, 321, {0, 0, 1234, 321}},
        {"wide pillarboxes in a 4:3 window", A::Wide, {1, 1}, 640, 480, 1024, 768, {0, 96, 1024, 576}},
        {"classic in a 16:9 window", A::Classic, {1, 1}, 1920, 1080, 1920, 1080, {240, 0, 1440, 1080}},
        {"auto 4:3 picture in a 16:9 window", A::Auto, {1, 1}, 640, 480, 1920, 1080, {240, 0, 1440, 1080}},
        {"zero pixel aspect counts as 1", A::Auto, {0, 0}, 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {"a value no enumerator names counts as auto", static_cast<A>(17), {1, 1}, 1920, 1080, 1000, 1000, {0, 218, 1000, 563}},
        {"zero-size picture counts as 1x1", A::Auto, {1, 1}, 0, 0, 300, 200, {50, 0, 200, 200}},
        {"1x1 window", A::Auto, {1, 1}, 1920, 1080, 1, 1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(destination_rect(c.aspect, c.par, c.w0, c.h0, c.W, c.H), c.want) << c.what;
}

TEST(DestinationRect, PixelAspectGivesTheExpectedPictureAspect) {
    const DestRect r = destination_rect(AspectChoice::Auto, {32, 27}, 720, 480, 3000, 3000);
    // The rectangle is 3000 x 1688 because 1687.5 is rounded, so its aspect is off by about
    // 0.0005; the tolerance allows for whole pixels.
    EXPECT_NEAR(r.width / r.height, 16.0 / 9.0, 0.002);
}

TEST(MipLevels, BitLengthOfTheLargerSide) {
    EXPECT_EQ(full_mip_levels(1, 1), 1u);
    EXPECT_EQ(full_mip_levels(2, 1), 2u);
    // 1920 lies between 1024 and 2047 and so has 11 bits. 4096 below is 2 to the 12th and needs
    // 13, here taken from the height.
    EXPECT_EQ(full_mip_levels(1920, 1080), 11u);
    EXPECT_EQ(full_mip_levels(3840, 2160), 12u);
    EXPECT_EQ(full_mip_levels(720, 4096), 13u);
}

TEST(ScaleFilter, MipsOnlyWhenReallyShrinking) {
    struct Case {
        const char* what;
        std::uint32_t w0, h0;
        float dw, dh;
        std::uint32_t levels;
        ScaleFilter want;
    };
    // The level is log2 of the shrink ratio: 3840 / 960 = 4 gives 2. It is capped at levels - 1,
    // so 11 levels allow at most 10, which also catches the infinite ratio of a zero-width
    // rectangle.
    const Case cases[] = {
        {"4K into 960x540 samples level 2", 3840, 2160, 960, 540, 12, {2.0f, true}},
        {"ratio 1.0005 is not shrinking", 2001, 1000, 2000, 1000, 11, {0, false}},
        {"same size", 1920, 1080, 1920, 1080, 11, {0, false}},
        {"enlarging", 1280, 720, 1920, 1080, 11, {0, false}},
        {"larger ratio of the two axes wins", 1920, 1080, 1920, 270, 11, {2.0f, true}},
        {"capped at the last level", 1024, 1024, 1, 1, 11, {10.0f, true}},
        {"a one-level texture cannot shrink by mips", 1, 1, 0.25f, 0.25f, 1, {0, false}},
        {"zero-width rectangle shrinks to the last level", 1920, 1080, 0, 540, 11, {10.0f, true}},
    };
    for (const Case& c : cases) {
        const ScaleFilter f = scale_filter(c.w0, c.h0, c.dw, c.dh, c.levels);
        EXPECT_NEAR(f.lod, c.want.lod, 1e-5) << c.what;
        EXPECT_EQ(f.generate_mips, c.want.generate_mips) << c.what;
    }
    // 1922 / 1920 is about 1.00104, just over the threshold, and gives a level of about 0.0015.
    const ScaleFilter slight = scale_filter(1922, 1080, 1920, 1080, 11);
    EXPECT_GT(slight.lod, 0.001f) << "just past 1.001 still uses the mip path";
    EXPECT_NEAR(slight.lod, std::log2(1922.0 / 1920.0), 1e-6);
}

TEST(ScaleFilter, NotANumberOnOneAxisUsesTheOther) {
    // Vertically 2160 / 540 = 4, so the level is 2 although the horizontal ratio is not a number.
    // With both axes undefined, as below, it must be 0 and not NaN.
    const ScaleFilter f = scale_filter(0, 2160, 0, 540, 12);  // 0/0 horizontally
    EXPECT_FLOAT_EQ(f.lod, 2.0f);
    const ScaleFilter none = scale_filter(0, 0, 0, 0, 1);
    EXPECT_EQ(none.lod, 0.0f);
}

}  // namespace
}  // namespace tallowmere
