// RenderDevice and the passes under Wine (wined3d on llvmpipe), with the
// d3dcompiler_47 stand-in beside the test exe.
#include "render/win/render_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/win/render_passes.h"
#include "device_fixture.h"
#include "render_test_support.h"
#include "win/wine_version.h"

namespace tallowmere {
namespace {

using test::Ycc;

// Checks a D3D11 render device by creating it, changing its state and comparing the pixels it
// produces with worked-out colours. A picture travels in a fixed order: upload_frame fills the
// upload textures, run_conversion_pass turns them into RGB in the intermediate, and run_scale_pass
// draws the intermediate into a render target. read_back copies a texture to the CPU at either of
// the last two stages, and close_to compares the result. The fixture tests work on one device and
// window held by the fixture, while the creation tests make their own window and must drop the
// device before destroying it.
struct Rgb {
    int r, g, b;
};

// Copies mip 0 of `tex` to the CPU and returns its pixels as 8-bit RGB.
std::vector<Rgb> read_back(RenderDevice& d, ID3D11Texture2D* tex) {
    // The staging copy starts from the source's own description, because CopySubresourceRegion
    // needs matching sizes and compatible formats; only what a CPU-readable texture must change is
    // overwritten.
    D3D11_TEXTURE2D_DESC desc{};
    tex->GetDesc(&desc);
    // One level is enough because only mip 0 is copied, though the source may have more: the
    // intermediate has four for an 8 x 4 picture.
    desc.MipLevels = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    // D3D11 refuses a staging texture that has bind flags, and the sources here are render
    // targets, so the inherited flags must go.
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    // Inherited flags such as mip generation depend on bind flags that were just cleared, and
    // creation would fail with them.
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(d.device->CreateTexture2D(&desc, nullptr, staging.GetAddressOf()))) return {};
    // Copies subresource 0 by itself; CopyResource would need both textures to have the same
    // number of mips.
    d.context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, tex, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE m{};
    // Mapping for reading without DO_NOT_WAIT blocks until the GPU has finished the copy, so no
    // flush or query is needed first.
    if (FAILED(d.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m))) return {};
    std::vector<Rgb> out;
    for (UINT y = 0; y < desc.Height; ++y) {
        // Rows are RowPitch bytes apart, which may be more than 4 * Width, so each row's start is
        // computed from the pitch.
        const auto* row = static_cast<const std::uint8_t*>(m.pData) + std::size_t{m.RowPitch} * y;
        for (UINT x = 0; x < desc.Width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            if (desc.Format == DXGI_FORMAT_R10G10B10A2_UNORM) {
                // Scales 10 bits to 8 and drops the fraction: 1023 gives 255, and 512 gives 127
                // (127.6 before the cut). Comparisons need a tolerance of at least 1 for that.
                auto c = [v](int shift) { return static_cast<int>(((v >> shift) & 1023u) * 255 / 1023); };
                out.push_back({c(0), c(10), c(20)});
            } else if (desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM) {
                // B8G8R8A8 stores blue in the lowest byte, so red is byte 2 and blue byte 0.
                out.push_back({row[4 * x + 2], row[4 * x + 1], row[4 * x]});
            } else {
                // Every other format is read as four bytes in R, G, B, A order. A texture with
                // another texel size, such as the FP16 back buffer, must not be passed in.
                out.push_back({row[4 * x], row[4 * x + 1], row[4 * x + 2]});
            }
        }
    }
    d.context->Unmap(staging.Get(), 0);
    return out;
}

// Each channel must be within `tol`, the limit included: with the default 3, a wanted 128 accepts
// 125 to 131. The slack covers rounding in the 8-bit codes, the shader and the render target.
bool close_to(Rgb got, Rgb want, int tol = 3) {
    return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol;
}

std::ostream& operator<<(std::ostream& o, Rgb c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

using RenderDeviceTest = test::DeviceFixture;

TEST(ShaderStandIn, IsTheCompilerForThisWine) { test::expect_the_compiler_for_this_wine(); }

TEST_F(RenderDeviceTest, CreatesEverythingForAHiddenWindow) {
    RenderDevice& d = *dev_;
    EXPECT_TRUE(d.device && d.context && d.swap_chain);
    EXPECT_TRUE(d.vs && d.ps_nv12 && d.ps_yuy2 && d.ps_uyvy && d.ps_bgra && d.ps_scale);
    EXPECT_TRUE(d.linear_sampler && d.point_sampler && d.constants);
    EXPECT_TRUE(d.d2d_context && d.text_factory);
    EXPECT_TRUE(d.back_buffer_view);
    EXPECT_TRUE(d.target_2d) << "Direct2D bitmap on the B8G8R8A8 back buffer";
    EXPECT_FALSE(d.adapter_name.empty());
    EXPECT_EQ(d.params, std::nullopt) << "nothing converted yet";
    EXPECT_EQ(d.upload_format, std::nullopt) << "no upload textures yet";
    EXPECT_FALSE(d.intermediate);
    EXPECT_FALSE(d.hdr_output);
    EXPECT_EQ(d.width, 320u);
    EXPECT_EQ(d.height, 240u);

    DXGI_SWAP_CHAIN_DESC1 sc{};
    ASSERT_HRESULT_SUCCEEDED(d.swap_chain->GetDesc1(&sc));
    EXPECT_EQ(sc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(sc.BufferCount, 2u);
    // Flip-model swap chains need at least two buffers, which ties this to the BufferCount above.
    EXPECT_EQ(sc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_DISCARD);
    // Wine 8's GetDesc1 reports Flags 0 whatever the swap chain was made
    // with, so the flags are checked on what ResizeBuffers will pass.
    EXPECT_TRUE(d.swap_chain_flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
    // ALLOW_TEARING must be in the flags exactly when the device reports tearing support; DXGI
    // rejects a tearing Present on a swap chain made without it.
    EXPECT_EQ((d.swap_chain_flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) != 0, d.tearing_supported);

    // Wine 8 has no IDXGISwapChain2; Wine 10's wined3d has it, but its
    // latency calls fail, so there is no waitable either; DXVK and Windows
    // give both.
    ComPtr<IDXGISwapChain2> sc2;
    const bool has_sc2 = SUCCEEDED(d.swap_chain.As(&sc2));
    // DXVK takes precedence over the Wine version, since it replaces wined3d whatever Wine it runs
    // on. It becomes 0 here and shares that case with a wine_major() of 0.
    const int stack = test::rig_d3d() == test::D3dStack::Dxvk ? 0 : test::wine_major();
    switch (stack) {
    case 8:
        EXPECT_FALSE(has_sc2);
        EXPECT_FALSE(d.waitable);
        break;
    case 10:
        EXPECT_TRUE(has_sc2);
        EXPECT_FALSE(d.waitable);
        break;
    case 0:
        EXPECT_TRUE(has_sc2);
        EXPECT_TRUE(d.waitable);
        break;
    // Passes when there is no IDXGISwapChain2; where there is one, a waitable is required as well.
    default: EXPECT_EQ(has_sc2 && d.waitable, has_sc2) << "a waitable wherever the latency calls work";
    }
    EXPECT_EQ(d.driver_type, D3D_DRIVER_TYPE_HARDWARE);
    EXPECT_HRESULT_SUCCEEDED(d.swap_chain->Present(0, 0));
}

// Without upload textures there is nothing to convert: the pass refuses and
// the device still has no conversion, so nothing is drawn from it.
TEST_F(RenderDeviceTest, NoConversionBeforeTheFirstUpload) {
    RenderDevice& d = *dev_;
    const ConvertParams p = make_convert_params(ColorInfo{}, PictureSettings{});
    // The parameters are valid, so the refusal can only come from the missing upload. The two
    // checks below make sure that the failed pass left neither parameters nor an intermediate
    // behind.
    EXPECT_EQ(run_conversion_pass(d, p, Field::None), E_UNEXPECTED);
    EXPECT_EQ(d.params, std::nullopt);
    EXPECT_FALSE(d.intermediate);
    // A frame too short for its format uploads nothing either.
    Frame short_frame = test::flat_nv12(16, 8, {126, 128, 128});
    // A 16 x 8 NV12 frame needs 128 luma and 64 chroma bytes, 192 in all; with 191 it is one byte
    // short.
    short_frame.pixels.pop_back();
    EXPECT_EQ(upload_frame(d, short_frame), E_INVALIDARG);
    // The format must stay unset after a refused upload, or the conversion that follows would take
    // the textures as filled.
    EXPECT_EQ(d.upload_format, std::nullopt);
    EXPECT_EQ(run_conversion_pass(d, p, Field::None), E_UNEXPECTED);
    EXPECT_EQ(d.params, std::nullopt);
}

TEST(RenderDeviceCreation, VisibleWindowAndZeroClientSize) {
    HWND w = test::make_test_window(200, 100, true);
    ASSERT_TRUE(w);
    {
        // The inner block ends the device's life, and its swap chain's, before DestroyWindow
        // removes the window they present to.
        auto d = create_render_device(w, 0, 0);
        ASSERT_TRUE(d);
        DXGI_SWAP_CHAIN_DESC1 sc{};
        ASSERT_HRESULT_SUCCEEDED(d->swap_chain->GetDesc1(&sc));
        EXPECT_EQ(sc.Width, 1u) << "a minimised window's 0 counts as 1";
        EXPECT_EQ(sc.Height, 1u);
        EXPECT_HRESULT_SUCCEEDED(d->swap_chain->Present(0, 0));
    }
    DestroyWindow(w);
    test::pump();
}

// Converts a flat grey frame and scales it over the whole back buffer; the
// centre pixel read back says whether this device draws.
Rgb draw_grey(RenderDevice& d) {
    // Luma 126 in limited range is (126 - 16) * 255 / 219 = 128.1, so with neutral chroma the
    // drawn grey is 128. Each failure returns -1 in all channels, which is far outside the
    // tolerance around that grey.
    if (FAILED(upload_frame(d, test::flat_nv12(16, 8, {126, 128, 128})))) return {-1, -1, -1};
    if (FAILED(run_conversion_pass(d, make_convert_params(ColorInfo{}, PictureSettings{}), Field::None)))
        return {-1, -1, -1};
    run_scale_pass(d, d.back_buffer_view.Get(), {0, 0, static_cast<float>(d.width), static_cast<float>(d.height)}, 0,
                   Scaling::Smooth, OutputMode::AsIs, Transfer::Sdr);
    // The back buffer is read before any Present: with FLIP_DISCARD its contents are undefined
    // afterwards. Callers therefore draw first and present second.
    ComPtr<ID3D11Texture2D> back;
    if (FAILED(d.swap_chain->GetBuffer(0, IID_PPV_ARGS(back.GetAddressOf())))) return {-1, -1, -1};
    const std::vector<Rgb> px = read_back(d, back.Get());
    // Half the pixel count is the start of the middle row when the height is even, and half a
    // width leads to its centre. For 64 x 32 that is 1024 + 32, row 16 and column 32.
    return px.empty() ? Rgb{-1, -1, -1} : px[px.size() / 2 + d.width / 2];
}

// The failures one creation meets, as create_render_device's seams.
struct CreationFailures {
    bool no_hardware = false;     // the hardware device cannot be made: WARP
    bool latency_fails = false;   // IDXGISwapChain2's latency calls fail
    HRESULT device_fails = S_OK;  // not S_OK: no device at all, with this

    HRESULT device_creation(D3D_DRIVER_TYPE type) const {
        // This failure is tested before the driver type, so it hits the hardware attempt and the
        // WARP attempt alike; no_hardware below it leaves WARP working.
        if (FAILED(device_fails)) return device_fails;
        return type == D3D_DRIVER_TYPE_HARDWARE && no_hardware ? DXGI_ERROR_UNSUPPORTED : S_OK;
    }
    bool latency_calls_fail() const { return latency_fails; }
};

// Where the hardware device or the swap chain's latency calls fail, creation
// takes the simpler path and the device still draws: WARP instead of
// hardware; the device-wide frame latency and no waitable instead of
// IDXGISwapChain2's (Wine 10 fails those calls by itself).
TEST(RenderDeviceCreation, FallsBackAndStillDraws) {
    const struct Case {
        const char* name;
        CreationFailures seams;
        D3D_DRIVER_TYPE driver;
    } cases[] = {
        {"no hardware device", {true, false, S_OK}, D3D_DRIVER_TYPE_WARP},
        {"latency calls fail", {false, true, S_OK}, D3D_DRIVER_TYPE_HARDWARE},
        {"both", {true, true, S_OK}, D3D_DRIVER_TYPE_WARP},
    };
    HWND w = test::make_test_window(64, 32, false);
    ASSERT_TRUE(w);
    // All cases share one window. That works because `d` is released at the end of each round, and
    // a window can have only one flip-model swap chain at a time.
    for (const Case& c : cases) {
        RenderFailure why;
        auto d = create_render_device(w, 64, 32, &why, c.seams);
        ASSERT_TRUE(d) << c.name << ": " << (why.step ? why.step : "") << " 0x" << std::hex << why.hr;
        EXPECT_EQ(d->driver_type, c.driver) << c.name;
        // Checked only with the injected failure, because without it the waitable depends on the
        // Wine version or on DXVK.
        if (c.seams.latency_fails) EXPECT_FALSE(d->waitable) << c.name;
        // The second draw_grey runs only when the check fails, to print the colour. It draws
        // again, so it may differ from the value that was compared.
        EXPECT_TRUE(close_to(draw_grey(*d), {128, 128, 128})) << c.name << ": " << draw_grey(*d);
        EXPECT_HRESULT_SUCCEEDED(d->swap_chain->Present(0, 0)) << c.name;
    }
    DestroyWindow(w);
    test::pump();
}

TEST(RenderDeviceCreation, AFailureNamesTheStepAndItsHresult) {
    HWND w = test::make_test_window(64, 32, false);
    ASSERT_TRUE(w);
    RenderFailure why;
    CreationFailures seams;
    seams.device_fails = DXGI_ERROR_UNSUPPORTED;  // hardware and WARP alike
    EXPECT_FALSE(create_render_device(w, 64, 32, &why, seams));
    // An assertion, not an expectation: the string comparison below needs a step that is not null.
    ASSERT_TRUE(why.step);
    EXPECT_STREQ(why.step, "D3D11CreateDevice");
    EXPECT_EQ(why.hr, DXGI_ERROR_UNSUPPORTED);
    EXPECT_TRUE(why.compiler_message.empty());

    // Clears the step left by the failed creation; otherwise the check after the successful one
    // would see the old name.
    why = {};
    // The device is a temporary that is gone when this statement ends, so it does not outlive the
    // window destroyed below.
    EXPECT_TRUE(create_render_device(w, 64, 32, &why));
    EXPECT_FALSE(why.step) << "nothing failed";
    DestroyWindow(w);
    test::pump();
}

TEST_F(RenderDeviceTest, ResizeOnlyWhenTheSizeChanges) {
    RenderDevice& d = *dev_;
    // Kept as a plain address for comparison and never dereferenced. It holds no reference, so it
    // does not stop the resize below from releasing the view.
    ID3D11RenderTargetView* before = d.back_buffer_view.Get();
    EXPECT_EQ(resize_render_device(d, 320, 240), ResizeResult::Unchanged);
    EXPECT_EQ(d.back_buffer_view.Get(), before) << "no ResizeBuffers, the view stays";

    EXPECT_EQ(resize_render_device(d, 400, 300), ResizeResult::Resized);
    DXGI_SWAP_CHAIN_DESC1 sc{};
    ASSERT_HRESULT_SUCCEEDED(d.swap_chain->GetDesc1(&sc));
    EXPECT_EQ(sc.Width, 400u);
    EXPECT_EQ(sc.Height, 300u);
    EXPECT_EQ(sc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_TRUE(d.back_buffer_view);
    EXPECT_TRUE(d.target_2d);

    // A client size of 0 x 0 is raised to 1 x 1, since the device keeps a real back buffer even
    // while the window is minimised. From 400 x 300 this still counts as a change.
    EXPECT_EQ(resize_render_device(d, 0, 0), ResizeResult::Resized);
    EXPECT_EQ(d.width, 1u);
    EXPECT_EQ(d.height, 1u);

    d.back_buffer_view.Reset();  // a lost view is made again even at the same size
    EXPECT_EQ(resize_render_device(d, 1, 1), ResizeResult::Resized);
    EXPECT_TRUE(d.back_buffer_view);
    EXPECT_HRESULT_SUCCEEDED(d.swap_chain->Present(0, 0));
}

TEST_F(RenderDeviceTest, SwitchesBetweenSdrAndScRgb) {
    RenderDevice& d = *dev_;
    d.text.scale = 1.0f;  // stands for formats the overlay made
    ASSERT_HRESULT_SUCCEEDED(switch_output_mode(d, true));
    DXGI_SWAP_CHAIN_DESC1 sc{};
    ASSERT_HRESULT_SUCCEEDED(d.swap_chain->GetDesc1(&sc));
    EXPECT_EQ(sc.Format, DXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_TRUE(d.hdr_output);
    EXPECT_TRUE(d.back_buffer_view);
    EXPECT_TRUE(d.target_2d) << "FP16 premultiplied Direct2D target";
    // A scale of 0 matches no real scale, so it marks the text formats as not made yet; the 1 set
    // at the top shows that the switch did reset it.
    EXPECT_EQ(d.text.scale, 0.0f) << "text formats are made again after a switch";
    EXPECT_HRESULT_SUCCEEDED(d.swap_chain->Present(0, 0));

    ASSERT_HRESULT_SUCCEEDED(switch_output_mode(d, false));
    ASSERT_HRESULT_SUCCEEDED(d.swap_chain->GetDesc1(&sc));
    EXPECT_EQ(sc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_FALSE(d.hdr_output);
    // One pixel wider makes this a real resize. At 320 x 240 the call would return Unchanged and
    // say nothing about the format.
    EXPECT_EQ(resize_render_device(d, 321, 240), ResizeResult::Resized);
    ASSERT_HRESULT_SUCCEEDED(d.swap_chain->GetDesc1(&sc));
    EXPECT_EQ(sc.Format, DXGI_FORMAT_B8G8R8A8_UNORM) << "a resize keeps the format";
}

TEST_F(RenderDeviceTest, ScRgbIsRefusedUnderWine) {
    // Wine 8 has no IDXGISwapChain3; Wine 10's CheckColorSpaceSupport
    // returns E_NOTIMPL; DXVK's answers S_OK without the PRESENT flag (no
    // HDR on X11). Every way the loop must stay SDR.
    ComPtr<IDXGISwapChain3> sc3;
    const bool has_sc3 = SUCCEEDED(dev_->swap_chain.As(&sc3));
    UINT support = 0;
    // DXVK is mapped to -1, apart from any Wine major version, because it answers differently from
    // wined3d on the same Wine.
    switch (test::rig_d3d() == test::D3dStack::Dxvk ? -1 : test::wine_major()) {
    case -1:
        // The interface is called on the next line, so a missing one has to end the test here.
        ASSERT_TRUE(has_sc3);
        EXPECT_EQ(sc3->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, &support), S_OK);
        // S_OK only says that the question was answered. Whether the colour space can be presented
        // is in this bit, so both have to be looked at.
        EXPECT_EQ(support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT, 0u);
        break;
    case 8: EXPECT_FALSE(has_sc3); break;
    case 10:
        ASSERT_TRUE(has_sc3);
        EXPECT_EQ(sc3->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, &support), E_NOTIMPL);
        break;
    // Skipping leaves the test function, so the two expectations after the switch run only for the
    // stacks listed above.
    default: GTEST_SKIP() << "on Windows the answer depends on the display";
    }
    EXPECT_FALSE(scrgb_supported(*dev_));
    EXPECT_FALSE(dev_->hdr_output);
}

TEST_F(RenderDeviceTest, XvfbMonitorIsNotHdr) {
    // Wine's GetDesc1 reports colour space 0 (RGB_FULL_G22_NONE_P709). The
    // window's monitor must be among the outputs, so that the answer comes
    // from its colour space and not from finding no output at all.
    MonitorCheck check;
    const HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
    const std::vector<OutputColour> outputs = check.outputs();
    const auto mine = std::find_if(outputs.begin(), outputs.end(),
                                   [&](const OutputColour& o) { return o.monitor == monitor; });
    // Has to stop the test when nothing was found, because `mine` is dereferenced just below.
    ASSERT_NE(mine, outputs.end()) << outputs.size() << " outputs, none shows the window's monitor";
    EXPECT_FALSE(mine->pq);
    EXPECT_FALSE(check.display_is_hdr(window_));
    EXPECT_FALSE(check.display_is_hdr(window_)) << "again with the kept factory";
}

// The same check over output descriptions the test supplies, HDR ones
// among them: only the output that shows the window's monitor counts.
TEST_F(RenderDeviceTest, MonitorCheckAnswersForTheWindowsOwnOutput) {
    const HMONITOR mine = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
    // Never compared with anything but the handles above.
    const HMONITOR other = reinterpret_cast<HMONITOR>(reinterpret_cast<std::uintptr_t>(mine) ^ 0x5a50);
    struct Case {
        const char* what;
        std::vector<OutputColour> outputs;
        bool hdr;
    };
    // The entries vary which output is in PQ and where it stands in the list, so neither "any
    // output is HDR" nor "the first output is HDR" would pass them all. The last one lists the
    // same monitor twice, where the earlier entry wins.
    const Case cases[] = {
        {"its output in PQ", {{mine, true}}, true},
        {"its output in PQ, after another in SDR", {{other, false}, {mine, true}}, true},
        {"its output in SDR", {{mine, false}}, false},
        {"another output in PQ, its own in SDR", {{other, true}, {mine, false}}, false},
        {"only another output, in PQ", {{other, true}}, false},
        {"no outputs", {}, false},
        {"the first output that shows it decides", {{mine, true}, {mine, false}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(shows_hdr(c.outputs, mine), c.hdr) << c.what;
}

// ---- conversion ------------------------------------------------------------

// Four bars, two pixels wide each, in a 8 x 4 frame.
constexpr std::array<Rgb, 4> kBars{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};

// Gives the BT.709 code of bar `i`, which must be 0 to 3. The bar's 0 to 255 channels are brought
// to 0 to 1 first, so the same bars serve 8-bit and 10-bit formats.
Ycc bar_ycc(int i, int bits = 8) {
    const Rgb c = kBars[static_cast<std::size_t>(i)];
    return test::ycc709(c.r / 255.0, c.g / 255.0, c.b / 255.0, bits);
}

// Builds the same picture in each format, with rows packed without padding. Bars are two pixels
// wide, so each horizontal chroma sample belongs to one bar and subsampling mixes no colours in
// the data itself.
Frame bars_frame(PixelFormat f) {
    constexpr std::uint32_t W = 8, H = 4;
    Frame fr;
    fr.width = W;
    fr.height = H;
    fr.format = f;
    auto& px = fr.pixels;
    auto put16 = [&px](int v) {
        // P010 keeps its 10 bits at the top of a little-endian 16-bit word. For example 940
        // becomes 0xEB00 and is stored as the bytes 00 and EB.
        const auto w = static_cast<std::uint16_t>(v << 6);
        px.push_back(static_cast<std::uint8_t>(w & 0xFF));
        px.push_back(static_cast<std::uint8_t>(w >> 8));
    };
    switch (f) {
    case PixelFormat::Nv12:
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) px.push_back(static_cast<std::uint8_t>(bar_ycc(int(x / 2)).y));
        // The chroma plane has half the width and height, as Cb, Cr pairs: 32 luma bytes and 4 * 2
        // * 2 = 16 chroma bytes make 48.
        for (std::uint32_t y = 0; y < H / 2; ++y)
            for (std::uint32_t x = 0; x < W / 2; ++x) {
                px.push_back(static_cast<std::uint8_t>(bar_ycc(int(x)).cb));
                px.push_back(static_cast<std::uint8_t>(bar_ycc(int(x)).cr));
            }
        break;
    case PixelFormat::P010:
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) put16(bar_ycc(int(x / 2), 10).y);
        for (std::uint32_t y = 0; y < H / 2; ++y)
            for (std::uint32_t x = 0; x < W / 2; ++x) {
                put16(bar_ycc(int(x), 10).cb);
                put16(bar_ycc(int(x), 10).cr);
            }
        break;
    case PixelFormat::Yuy2:
    case PixelFormat::Uyvy:
        // Four bytes hold two pixels that share one chroma pair, so each group is exactly one bar,
        // and a row is 16 bytes.
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W / 2; ++x) {
                const Ycc c = bar_ycc(int(x));
                const std::uint8_t Y = static_cast<std::uint8_t>(c.y), U = static_cast<std::uint8_t>(c.cb),
                                   V = static_cast<std::uint8_t>(c.cr);
                if (f == PixelFormat::Yuy2)
                    px.insert(px.end(), {Y, U, Y, V});
                else
                    px.insert(px.end(), {U, Y, V, Y});
            }
        break;
    case PixelFormat::Bgra:
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                const Rgb c = kBars[x / 2];
                px.insert(px.end(), {static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.g),
                                     static_cast<std::uint8_t>(c.r), 255});
            }
        break;
    }
    return fr;
}

TEST_F(RenderDeviceTest, ConvertsEveryFormatIntoTheIntermediate) {
    RenderDevice& d = *dev_;
    // All formats go through the same device one after another, so this also covers replacing the
    // textures and views of the previous format.
    for (PixelFormat f : {PixelFormat::Nv12, PixelFormat::P010, PixelFormat::Yuy2, PixelFormat::Uyvy, PixelFormat::Bgra}) {
        SCOPED_TRACE(static_cast<int>(f));
        const Frame fr = bars_frame(f);
        ASSERT_HRESULT_SUCCEEDED(upload_frame(d, fr));
        EXPECT_EQ(d.upload_format, f);
        ColorInfo colour;  // BT.709 limited SDR
        // The BGRA bars are stored as full-range RGB, while the YCbCr ones carry limited-range
        // codes.
        colour.full_range = f == PixelFormat::Bgra;
        const ConvertParams p = make_convert_params(colour, PictureSettings{});
        ASSERT_HRESULT_SUCCEEDED(run_conversion_pass(d, p, Field::None));
        EXPECT_EQ(d.params, p);
        ASSERT_TRUE(d.intermediate);
        EXPECT_EQ(d.intermediate.format, DXGI_FORMAT_R8G8B8A8_UNORM);
        // A full mip chain for 8 x 4: 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
        EXPECT_EQ(d.intermediate.levels, 4u);
        const std::vector<Rgb> px = read_back(d, d.intermediate.texture.Get());
        ASSERT_EQ(px.size(), 32u);
        // Even columns sit on their own chroma sample; odd ones blend with
        // the next bar's chroma by design.
        for (int y = 0; y < 4; ++y)
            for (int bar = 0; bar < 4; ++bar) {
                const Rgb got = px[static_cast<std::size_t>(y) * 8 + static_cast<std::size_t>(bar) * 2];
                EXPECT_TRUE(close_to(got, kBars[static_cast<std::size_t>(bar)]))
                    << "row " << y << " bar " << bar << " got " << got;
            }
    }
}

TEST_F(RenderDeviceTest, RangeMatrixAndTransferFollowTheParams) {
    RenderDevice& d = *dev_;
    // Grey 128 in every channel of a BGRA frame: limited range expands it.
    Frame grey;
    grey.width = 4;
    grey.height = 2;
    grey.format = PixelFormat::Bgra;
    // Two rows of four pixels at four bytes each; alpha is 128 too, but read_back ignores it.
    grey.pixels.assign(4 * 4 * 2, 128);
    ASSERT_HRESULT_SUCCEEDED(upload_frame(d, grey));
    ColorInfo c;
    PictureSettings s;
    s.range = RangeChoice::Limited;  // (128 - 16) * 255 / 219 = 130.4
    ASSERT_HRESULT_SUCCEEDED(run_conversion_pass(d, make_convert_params(c, s), Field::None));
    EXPECT_TRUE(close_to(read_back(d, d.intermediate.texture.Get())[0], {130, 130, 130}, 2));
    // Only the parameters change and the frame is not uploaded again, so the different result
    // comes from the range alone.
    s.range = RangeChoice::Full;
    ASSERT_HRESULT_SUCCEEDED(run_conversion_pass(d, make_convert_params(c, s), Field::None));
    EXPECT_TRUE(close_to(read_back(d, d.intermediate.texture.Get())[0], {128, 128, 128}, 1));

    // A BT.601 coded red decodes to red only with the BT.601 matrix.
    const double kr = 0.299, kb = 0.114, Y = kr;
    const int y = static_cast<int>(std::lround(16 + 219 * Y));
    const int cb = static_cast<int>(std::lround(128 + 224 * (0 - Y) / (2 * (1 - kb))));
    const int cr = static_cast<int>(std::lround(128 + 224 * (1 - Y) / (2 * (1 - kr))));
    ASSERT_HRESULT_SUCCEEDED(upload_frame(d, test::flat_nv12(8, 4, {y, cb, cr})));
    c.matrix = Matrix::Bt601;
    ASSERT_HRESULT_SUCCEEDED(run_conversion_pass(d, make_convert_params(c, PictureSettings{}), Field::None));
    EXPECT_TRUE(close_to(read_back(d, d.intermediate.texture.Get())[0], {255, 0, 0}));
    PictureSettings as709;
    // The choice in the picture settings has to win over the BT.601 still set in `c`.
    as709.matrix = Matrix::Bt709;
    ASSERT_HRESULT_SUCCEEDED(run_conversion_pass(d, make_convert_params(c, as709), Field::None));
    // With the BT.709 matrix those codes give a green of about 24 instead of 0, well beyond the
    // tolerance of 10.
    EXPECT_FALSE(close_to(read_back(d, d.intermediate.texture.Get())[0], {255, 0, 0}, 10));

    // PQ and HLG pictures keep 10 bits in the intermediate.
    c.hdr = Transfer::Pq;
    ASSERT_HRESULT_SUCCEEDED(run_conversion_pass(d, make_convert_params(c, PictureSettings{}), Field::None));
    EXPECT_EQ(d.intermediate.format, DXGI_FORMAT_R10G10B10A2_UNORM);
    EXPECT_TRUE(close_to(read_back(d, d.intermediate.texture.Get())[0], {255, 0, 0}));
}

TEST_F(RenderDeviceTest, FieldRowsPassAndTheOthersAreRebuilt) {
    RenderDevice& d = *dev_;
    // Even rows white, odd rows black.
    Frame f = test::flat_nv12(4, 4, {16, 128, 128});
    // Rows are four bytes apart, so indices 0 to 3 are row 0 and 8 to 11 are row 2. Luma 235 is
    // white and the 16 left in the odd rows is black; chroma stays neutral.
    for (std::size_t x = 0; x < 4; ++x) f.pixels[x] = f.pixels[8 + x] = 235;
    ASSERT_HRESULT_SUCCEEDED(upload_frame(d, f));
    const ConvertParams p = make_convert_params(ColorInfo{}, PictureSettings{});
    struct Case {
        Field field;
        std::array<int, 4> rows;  // expected grey per row
    };
    // Top keeps rows 0 and 2, both white, and row 1 is rebuilt between them; Bottom keeps the
    // black rows 1 and 3. Any line leaking in from the other field would therefore show as a wrong
    // grey.
    const Case cases[] = {
        {Field::None, {255, 0, 255, 0}},
        {Field::Top, {255, 255, 255, 255}},  // row 3's neighbour below does not exist: row 2 alone
        {Field::Bottom, {0, 0, 0, 0}},       // row 0 is rebuilt from row 1 alone
    };
    for (const Case& c : cases) {
        // The field is chosen per conversion, so one upload serves all three cases.
        ASSERT_HRESULT_SUCCEEDED(run_conversion_pass(d, p, c.field));
        const std::vector<Rgb> px = read_back(d, d.intermediate.texture.Get());
        for (int y = 0; y < 4; ++y) {
            const int g = c.rows[static_cast<std::size_t>(y)];
            EXPECT_TRUE(close_to(px[static_cast<std::size_t>(y * 4 + 1)], {g, g, g}))
                << "field " << static_cast<int>(c.field) << " row " << y << " got "
                << px[static_cast<std::size_t>(y) * 4 + 1];
        }
    }
}

TEST_F(RenderDeviceTest, UploadRecreatesTexturesOnlyWhenTheFormatOrSizeChanges) {
    RenderDevice& d = *dev_;
    ASSERT_HRESULT_SUCCEEDED(upload_frame(d, test::flat_nv12(8, 4, {16, 128, 128})));
    // Held, so that a new texture cannot take the old one's address (Wine 10
    // reuses it at once).
    const ComPtr<ID3D11Texture2D> first = d.upload.tex1;
    ASSERT_TRUE(d.upload.tex2) << "NV12 has a chroma plane";
    ASSERT_HRESULT_SUCCEEDED(upload_frame(d, test::flat_nv12(8, 4, {235, 128, 128})));
    // Same size and format with a different luma: the new pixels go into the existing texture.
    EXPECT_EQ(d.upload.tex1.Get(), first.Get());
    ASSERT_HRESULT_SUCCEEDED(upload_frame(d, test::flat_nv12(9, 5, {235, 128, 128})));  // odd size
    EXPECT_NE(d.upload.tex1.Get(), first.Get());
    D3D11_TEXTURE2D_DESC t{};
    d.upload.tex2->GetDesc(&t);
    // Chroma sizes round up, so 9 x 5 needs (9 + 1) / 2 = 5 by (5 + 1) / 2 = 3 texels. Rounding
    // down would leave the last column and row without chroma.
    EXPECT_EQ(t.Width, 5u);
    EXPECT_EQ(t.Height, 3u);
    EXPECT_EQ(t.Format, DXGI_FORMAT_R8G8_UNORM);
    ASSERT_HRESULT_SUCCEEDED(upload_frame(d, bars_frame(PixelFormat::Yuy2)));
    EXPECT_FALSE(d.upload.tex2) << "one plane";
    d.upload.tex1->GetDesc(&t);
    EXPECT_EQ(t.Width, 4u) << "two pixels per texel";
    EXPECT_EQ(t.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
}

TEST_F(RenderDeviceTest, ShortOrEmptyFramesAreRefused) {
    RenderDevice& d = *dev_;
    Frame f = test::flat_nv12(8, 4, {16, 128, 128});
    f.pixels.resize(f.pixels.size() - 1);
    EXPECT_FALSE(SUCCEEDED(upload_frame(d, f)));
    Frame empty;
    EXPECT_FALSE(SUCCEEDED(upload_frame(d, empty)));
    EXPECT_FALSE(SUCCEEDED(run_conversion_pass(d, ConvertParams{}, Field::None))) << "nothing uploaded";
    // Neither refused upload nor the refused conversion may leave a target that a later scale pass
    // could draw from.
    EXPECT_FALSE(d.intermediate);
}

TEST_F(RenderDeviceTest, ScalePassDrawsIntoAnyTargetAndRectangle) {
    RenderDevice& d = *dev_;
    ASSERT_HRESULT_SUCCEEDED(upload_frame(d, bars_frame(PixelFormat::Bgra)));
    ColorInfo full;
    full.full_range = true;
    ASSERT_HRESULT_SUCCEEDED(run_conversion_pass(d, make_convert_params(full, PictureSettings{}), Field::None));

    D3D11_TEXTURE2D_DESC t{};
    t.Width = 24;
    t.Height = 12;
    t.MipLevels = 1;
    t.ArraySize = 1;
    t.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    t.SampleDesc = {1, 0};
    t.Usage = D3D11_USAGE_DEFAULT;
    t.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComPtr<ID3D11Texture2D> target;
    ASSERT_HRESULT_SUCCEEDED(d.device->CreateTexture2D(&t, nullptr, target.GetAddressOf()));
    ComPtr<ID3D11RenderTargetView> view;
    ASSERT_HRESULT_SUCCEEDED(d.device->CreateRenderTargetView(target.Get(), nullptr, view.GetAddressOf()));
    const float black[4] = {0, 0, 0, 1};
    // A new texture has undefined contents, and the checks outside the rectangle rely on this
    // black.
    d.context->ClearRenderTargetView(view.Get(), black);

    // 1:1 at an offset: the bars land inside the rectangle, black around it.
    run_scale_pass(d, view.Get(), {8, 4, 8, 4}, 0, Scaling::Smooth, OutputMode::AsIs, Transfer::Sdr);
    std::vector<Rgb> px = read_back(d, target.Get());
    EXPECT_TRUE(close_to(px[0], {0, 0, 0}));
    // Row 5 is the second row of the rectangle, which starts at column 8 and row 4. At 1:1 each
    // bar is two columns wide, so 8 + bar * 2 is its first column.
    for (int bar = 0; bar < 4; ++bar)
        EXPECT_TRUE(close_to(px[std::size_t(5 * 24 + 8 + bar * 2)], kBars[std::size_t(bar)], 4)) << bar;
    // The rectangle ends before column 16, so column 17 must still be black.
    EXPECT_TRUE(close_to(px[std::size_t(5 * 24 + 17)], {0, 0, 0}));

    // Enlarged three times over the whole target.
    run_scale_pass(d, view.Get(), {0, 0, 24, 12}, 0, Scaling::Sharp, OutputMode::AsIs, Transfer::Sdr);
    px = read_back(d, target.Get());
    // Each bar is now six columns wide, and + 3 picks one near its middle, away from the edges
    // where the filter mixes neighbours: columns 3, 9, 15 and 21 of row 6.
    for (int bar = 0; bar < 4; ++bar)
        EXPECT_TRUE(close_to(px[std::size_t(6 * 24 + bar * 6 + 3)], kBars[std::size_t(bar)], 8)) << bar;
}

}  // namespace
}  // namespace tallowmere
