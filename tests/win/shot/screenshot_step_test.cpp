// The render thread's screenshot step under Wine (wined3d on llvmpipe, the
// d3dcompiler_47 stand-in beside the test exe): the read-back picture is the
// converted frame at its own size, and requests that cannot be served are
// answered as failed.
#include "render/win/screenshot_step.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "render/convert_params.h"
#include "render/win/render_passes.h"
#include "win/render/device_fixture.h"
#include "win/render/render_test_support.h"
#include "win/wine_version.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

// A full-range BGRA frame with a different colour in every 8 x 4 block, so
// a shifted, scaled or flipped read-back shows.
Frame blocks_bgra(std::uint32_t w, std::uint32_t h) {
    Frame f;
    f.width = w;
    f.height = h;
    f.format = PixelFormat::Bgra;
    f.colour.full_range = true;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t bx = x / 8, by = y / 4;
            f.pixels.insert(f.pixels.end(),
                            {static_cast<std::uint8_t>(bx * 40 + 10), static_cast<std::uint8_t>(by * 25 + 5),
                             static_cast<std::uint8_t>((bx + by) * 17 % 256), 255});
        }
    return f;
}

class ScreenshotStepTest : public test::DeviceFixture {
protected:
    void SetUp() override {
        test::recorded_messages().clear();
        DeviceFixture::SetUp();
    }

    void convert(const Frame& f) {
        ASSERT_HRESULT_SUCCEEDED(upload_frame(*dev_, f));
        ASSERT_HRESULT_SUCCEEDED(
            run_conversion_pass(*dev_, make_convert_params(f.colour, PictureSettings{}), Field::None));
    }
};

TEST(ShaderStandInForScreenshots, IsTheCompilerForThisWine) { test::expect_the_compiler_for_this_wine(); }

// The picture at the frame's size, not the 320 x 240 window's, pixel for
// pixel, rows top to bottom; odd sizes make the staging row pitch differ
// from width x 4.
TEST_F(ScreenshotStepTest, ReadsBackTheConvertedFrameAtItsOwnSize) {
    struct Case {
        std::uint32_t w, h;
    };
    for (const Case& c : {Case{64, 36}, Case{37, 23}, Case{720, 480}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Frame f = blocks_bgra(c.w, c.h);
        convert(f);
        ScreenshotJob job;
        ASSERT_HRESULT_SUCCEEDED(read_back_picture(*dev_, job));
        EXPECT_EQ(job.width, c.w);
        EXPECT_EQ(job.height, c.h);
        ASSERT_EQ(job.pixels.size(), std::size_t{c.w} * c.h * 4);
        int worst = 0;
        for (std::size_t i = 0; i < job.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int{job.pixels[i]} - int{f.pixels[i]}));
        EXPECT_LE(worst, 1) << "every byte as converted (B, G, R, A = 255)";
    }
}

TEST_F(ScreenshotStepTest, AnHdrPictureGivesAnEightBitPictureOfTheFrameSize) {
    // P010 PQ: the intermediate is R10G10B10A2; the read-back is still
    // B8G8R8A8 (the tone mapping itself is the shader's, proven on lavapipe).
    Frame f = test::flat_nv12(48, 26, {100, 128, 128});
    f.format = PixelFormat::P010;
    std::vector<std::uint8_t> p010;
    for (std::uint8_t v : f.pixels) {
        const auto w16 = static_cast<std::uint16_t>((v * 4) << 6);
        p010.push_back(static_cast<std::uint8_t>(w16 & 0xFF));
        p010.push_back(static_cast<std::uint8_t>(w16 >> 8));
    }
    f.pixels = std::move(p010);
    f.colour.hdr = Transfer::Pq;
    f.colour.matrix = Matrix::Bt2020;
    convert(f);
    ASSERT_EQ(dev_->intermediate.format, DXGI_FORMAT_R10G10B10A2_UNORM);
    ScreenshotJob job;
    ASSERT_HRESULT_SUCCEEDED(read_back_picture(*dev_, job));
    EXPECT_EQ(job.width, 48u);
    EXPECT_EQ(job.height, 26u);
    EXPECT_EQ(job.pixels.size(), 48u * 26u * 4u);
}

TEST_F(ScreenshotStepTest, RequestsThatCannotBeServedAreAnsweredAsFailed) {
    take_screenshot(nullptr, window_);     // no device
    take_screenshot(dev_.get(), window_);  // a device, but nothing converted yet
    ScreenshotJob job;
    FailedCall why;
    EXPECT_EQ(read_back_picture(*dev_, job, &why), E_UNEXPECTED);
    EXPECT_EQ(why.call, "no picture converted yet");
    EXPECT_TRUE(job.pixels.empty());
    test::pump();
    ASSERT_EQ(test::recorded_messages().size(), 2u);
    for (const auto& m : test::recorded_messages()) {
        EXPECT_EQ(m.msg, WM_APP_SCREENSHOT);
        EXPECT_EQ(m.wp, 0u);
    }
}

// The off-screen pass leaves the device as the next drawing expects it: the
// loop draws into the back buffer right after.
TEST_F(ScreenshotStepTest, TheNextDrawingStillWorks) {
    convert(blocks_bgra(64, 36));
    ScreenshotJob job;
    ASSERT_HRESULT_SUCCEEDED(read_back_picture(*dev_, job));
    run_scale_pass(*dev_, dev_->back_buffer_view.Get(), DestRect{0, 0, 320, 240}, 0.0f, Scaling::Smooth,
                   OutputMode::AsIs, Transfer::Sdr);
    EXPECT_HRESULT_SUCCEEDED(dev_->swap_chain->Present(0, 0));
    ScreenshotJob again;
    ASSERT_HRESULT_SUCCEEDED(read_back_picture(*dev_, again));
    EXPECT_EQ(again.pixels, job.pixels);
}

}  // namespace
}  // namespace tallowmere
