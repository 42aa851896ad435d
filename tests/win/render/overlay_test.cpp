// The overlay's DirectWrite formats and Direct2D drawing under Wine, on the
// back buffer of a real swap chain (a D3D11 texture), read back through a
// staging copy.
#include "render/win/overlay_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/win/utf.h"
#include "render_test_support.h"

namespace tallowmere {
namespace {

using Placement = OverlayItem::Placement;

// The tests draw overlay items over a back buffer cleared to a known grey, then compare single
// pixels with levels worked out by hand from box alpha and text brightness. The fixture makes a
// fresh window and device for each test; a test clears, calls draw_overlay, and reads the buffer
// back as floats, so 8-bit and FP16 output share the same checks. The boxes that draw_overlay
// reports say where to look, so the layout figures and the pixels are checked against each other.
// Reading back has to come after the drawing, since it copies the buffer as it stands.
constexpr int kWidth = 640, kHeight = 360;

// Pixels of back buffer 0 as one float per channel (B8G8R8A8 or FP16).
struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgba;  // 4 per pixel, R G B A
    // No range check: x, y and c must lie inside the picture, and an empty picture has no valid
    // index. At width 640, at(2, 1, 1) reads element (640 + 2) * 4 + 1 = 2569.
    float at(int x, int y, int c) const { return rgba[(std::size_t(y) * width + x) * 4 + c]; }
    float grey(int x, int y) const { return (at(x, y, 0) + at(x, y, 1) + at(x, y, 2)) / 3; }
};

// Widens an IEEE half by rebuilding mantissa times power of two. A normal value gets its implied
// leading bit as 1024: 0x4100 has exponent 16 and mantissa 256, so 1280 * 2^-9 = 2.5. Exponent 0
// has no implied bit, which also covers zero, and exponent 31 gives a signed infinity.
float half_to_float(std::uint16_t h) {
    const int exponent = (h >> 10) & 31, mantissa = h & 1023;
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31) return sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// Any failing call returns the picture with width 0 and no pixels, so a caller compares the width
// before it indexes.
Picture read_back_buffer(RenderDevice& d) {
    Picture p;
    ComPtr<ID3D11Texture2D> buffer;
    if (FAILED(d.swap_chain->GetBuffer(0, IID_PPV_ARGS(buffer.GetAddressOf())))) return p;
    D3D11_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    // The rest of the description stays as the back buffer has it, because CopyResource needs
    // matching size and format. A staging texture can't be bound to the pipeline, hence the
    // cleared bind flags.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(d.device->CreateTexture2D(&desc, nullptr, staging.GetAddressOf()))) return p;
    d.context->CopyResource(staging.Get(), buffer.Get());
    D3D11_MAPPED_SUBRESOURCE m{};
    // Without the do-not-wait flag, Map blocks until the queued copy is done, so the pixels read
    // below are the finished ones.
    if (FAILED(d.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &m))) return p;
    p.width = static_cast<int>(desc.Width);
    p.height = static_cast<int>(desc.Height);
    p.rgba.resize(std::size_t(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y) {
        // Rows are stepped by RowPitch, which may be larger than width times pixel size because
        // the driver can pad each row.
        const auto* row = static_cast<const std::uint8_t*>(m.pData) + std::size_t(m.RowPitch) * y;
        for (int x = 0; x < p.width; ++x) {
            float* out = &p.rgba[(std::size_t(y) * p.width + x) * 4];
            if (desc.Format == DXGI_FORMAT_R16G16B16A16_FLOAT) {
                for (int c = 0; c < 4; ++c) {
                    std::uint16_t h;
                    // FP16 takes 8 bytes per pixel, 2 per channel, already in R G B A order.
                    // memcpy reads the half without an aliasing or alignment problem.
                    std::memcpy(&h, row + 8 * x + 2 * c, 2);
                    out[c] = half_to_float(h);
                }
            } else {  // B8G8R8A8
                // Memory order is B G R A, so bytes 2 and 0 swap places to give R first.
                out[0] = static_cast<float>(row[4 * x + 2]) / 255.0f;
                out[1] = static_cast<float>(row[4 * x + 1]) / 255.0f;
                out[2] = static_cast<float>(row[4 * x]) / 255.0f;
                out[3] = static_cast<float>(row[4 * x + 3]) / 255.0f;
            }
        }
    }
    d.context->Unmap(staging.Get(), 0);
    return p;
}

// Holds one window and one device per test. A failed assertion in SetUp skips the test body, so
// the tests use dev_ and its 2D target without checking them again.
class OverlayDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = test::make_test_window(kWidth, kHeight, false);
        ASSERT_TRUE(window_);
        RenderFailure why;
        dev_ = create_render_device(window_, kWidth, kHeight, &why);
        ASSERT_TRUE(dev_) << "create_render_device: " << (why.step ? why.step : "") << " 0x" << std::hex << why.hr;
        ASSERT_TRUE(dev_->target_2d);
    }
    // Runs even when SetUp stopped halfway, so either member may still be null. The device goes
    // first, while the window its swap chain presents to still exists.
    void TearDown() override {
        dev_.reset();
        if (window_) DestroyWindow(window_);
        test::pump();
    }
    // Fills the back buffer through Direct3D with an opaque grey, independent of the Direct2D path
    // under test. At 0.4 an 8-bit channel holds 102 of 255, so the level survives the round trip
    // exactly.
    void clear(float level) {
        const float c[4] = {level, level, level, 1};
        dev_->context->ClearRenderTargetView(dev_->back_buffer_view.Get(), c);
    }

    HWND window_ = nullptr;
    std::unique_ptr<RenderDevice> dev_;
};

std::wstring family_of(IDWriteTextFormat* f) {
    wchar_t name[64] = {};
    f->GetFontFamilyName(name, 64);
    return name;
}

TEST_F(OverlayDrawTest, SegoeUiFormatsLayOutLines) {
    RenderDevice& d = *dev_;
    ASSERT_TRUE(refresh_overlay_text_formats(d, 1.0f));
    ASSERT_TRUE(d.text.normal && d.text.emphasised);
    EXPECT_FLOAT_EQ(d.text.scale, 1.0f);
    for (IDWriteTextFormat* f : {d.text.normal.Get(), d.text.emphasised.Get()}) {
        EXPECT_EQ(family_of(f), L"Segoe UI");
        EXPECT_EQ(f->GetFontStyle(), DWRITE_FONT_STYLE_NORMAL);
        EXPECT_EQ(f->GetFontStretch(), DWRITE_FONT_STRETCH_NORMAL);
        EXPECT_EQ(f->GetLocaleNameLength(), 0u);
        ComPtr<IDWriteFontCollection> collection;
        EXPECT_HRESULT_SUCCEEDED(f->GetFontCollection(collection.GetAddressOf()));
    }
    // The base sizes are 14 and 20 px at scale 1; the sizes further down are these times the
    // scale.
    EXPECT_FLOAT_EQ(d.text.normal->GetFontSize(), 14.0f);
    EXPECT_EQ(d.text.normal->GetFontWeight(), DWRITE_FONT_WEIGHT_NORMAL);
    EXPECT_FLOAT_EQ(d.text.emphasised->GetFontSize(), 20.0f);
    EXPECT_EQ(d.text.emphasised->GetFontWeight(), 600);

    // Without a font behind "Segoe UI" DirectWrite answers S_OK and lays out
    // no line at all: the line count is what proves the text shows.
    const std::wstring text = to_wide("Keine Capture-Karte gefunden.\nKarte anschließen oder im Menü wählen.");
    ComPtr<IDWriteTextLayout> layout;
    // The 2000 x 500 layout box is far wider than either line, so nothing wraps and the two lines
    // counted below come from the line break alone.
    ASSERT_HRESULT_SUCCEEDED(d.text_factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()),
                                                              d.text.emphasised.Get(), 2000, 500, layout.GetAddressOf()));
    DWRITE_TEXT_METRICS m{};
    ASSERT_HRESULT_SUCCEEDED(layout->GetMetrics(&m));
    EXPECT_EQ(m.lineCount, 2u);
    EXPECT_GT(m.width, 100.0f);
    EXPECT_GT(m.height, 2 * 20.0f);

    // 200 %: made anew at 28 and 40 px; a move within 0.01 keeps them.
    ASSERT_TRUE(refresh_overlay_text_formats(d, 2.0f));
    EXPECT_FLOAT_EQ(d.text.normal->GetFontSize(), 28.0f);
    EXPECT_FLOAT_EQ(d.text.emphasised->GetFontSize(), 40.0f);
    // Kept only to compare identity: 2.005 is 0.005 away from the current scale, inside the
    // tolerance, so the same format object must still be there.
    IDWriteTextFormat* kept = d.text.normal.Get();
    ASSERT_TRUE(refresh_overlay_text_formats(d, 2.005f));
    EXPECT_EQ(d.text.normal.Get(), kept);
}

TEST_F(OverlayDrawTest, DrawsBoxesAndTextWhereTheLayoutSays) {
    RenderDevice& d = *dev_;
    const float background = 0.4f;
    clear(background);
    // The order matters: boxes[i] describes items[i], and the references below rely on it. The
    // number is the opacity and the flag picks the emphasised format.
    const std::vector<OverlayItem> items = {
        {"Keine Capture-Karte gefunden.\nKarte anschließen.", 1.0f, true, Placement::Centre},
        {"HD60 X\nTon: aus", 1.0f, false, Placement::TopLeft},
        {"Lautstärke 85 %", 0.5f, false, Placement::Bottom},
    };
    std::vector<std::optional<OverlayBox>> boxes;
    // 96 dpi is scale 1, so the margins and font sizes below can be given in plain pixels.
    draw_overlay(d, items, 96, &boxes);
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& b : boxes) ASSERT_TRUE(b);
    const Picture p = read_back_buffer(d);
    // A failed read-back has width 0; stopping here keeps the pixel checks from indexing an empty
    // vector.
    ASSERT_EQ(p.width, kWidth);

    // The layout itself: top left at the 16 px margin, centred, bottom 32 px
    // above the lower edge; the emphasised two lines are the tallest.
    const OverlayBox& centre = *boxes[0];
    const OverlayBox& panel = *boxes[1];
    const OverlayBox& toast = *boxes[2];
    EXPECT_FLOAT_EQ(panel.x, 16);
    EXPECT_FLOAT_EQ(panel.y, 16);
    EXPECT_NEAR(centre.x + centre.width / 2, kWidth / 2.0f, 0.01f);
    EXPECT_NEAR(centre.y + centre.height / 2, kHeight / 2.0f, 0.01f);
    EXPECT_NEAR(toast.y + toast.height, kHeight - 32.0f, 0.01f);
    // Two lines of at least the font size plus 10 px of padding above and below: more than 60 px
    // here, and more than 48 px for the panel.
    EXPECT_GT(centre.height, 2 * 20.0f + 20);
    EXPECT_GT(panel.height, 2 * 14.0f + 20);

    // Tests a pixel against all boxes, each widened by `grow` on every side. The right and lower
    // edges are exclusive.
    auto inside = [&](int px, int py, float grow) {
        const auto x = static_cast<float>(px), y = static_cast<float>(py);
        for (const auto& b : boxes)
            if (x >= b->x - grow && x < b->x + b->width + grow && y >= b->y - grow && y < b->y + b->height + grow)
                return true;
        return false;
    };
    // Outside every box (with a pixel of antialiasing) the picture is untouched.
    int touched = 0;
    // The tolerance is one and a half 8-bit steps, enough for rounding but not for a faint stray
    // drawing.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (!inside(x, y, 1) && std::fabs(p.grey(x, y) - background) > 1.5f / 255) ++touched;
    EXPECT_EQ(touched, 0);

    struct Expect {
        const OverlayBox* box;
        // Box alpha already multiplied by the item's opacity: 0.62 * 0.5 = 0.31 for the toast.
        float box_alpha;
        float text_min;  // the brightest text pixel reaches at least this
    };
    const Expect expects[] = {
        {&centre, 0.62f, 0.9f},
        {&panel, 0.62f, 0.9f},
        // Half opacity: box alpha 0.31, text half white over it.
        {&toast, 0.31f, 0.5f},
    };
    for (const Expect& e : expects) {
        const OverlayBox& b = *e.box;
        SCOPED_TRACE(testing::Message() << "box " << b.x << "," << b.y << " " << b.width << "x" << b.height);
        // The inner margin above the text: box colour only.
        const float box_level = background * (1 - e.box_alpha);
        // The row lies 3 px below the top edge, inside the 10 px padding and so above any glyph.
        // Starting and ending beyond the radius keeps the rounded corners out of the samples.
        for (int x = static_cast<int>(b.x + b.radius + 1); x < static_cast<int>(b.x + b.width - b.radius - 1); ++x)
            ASSERT_NEAR(p.grey(x, static_cast<int>(b.y) + 3), box_level, 2.0f / 255) << x;
        // The rounded corner leaves the corner pixel (nearly) as it was.
        EXPECT_GT(p.grey(static_cast<int>(b.x), static_cast<int>(b.y)), background - 0.05f);
        // Light text pixels, all inside the text's own rectangle.
        float brightest = 0;
        int light = 0;
        for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.height); ++y)
            for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.width); ++x) {
                const float g = p.grey(x, y);
                brightest = std::max(brightest, g);
                // The box is darker than the background, so only text can be brighter than 0.5.
                // The bounds below allow 2 px for antialiasing and glyph overhang.
                if (g > background + 0.1f) {
                    ++light;
                    EXPECT_GE(x, b.text_x - 2);
                    EXPECT_LE(x, b.x + b.width - 10 + 2);
                    EXPECT_GE(y, b.text_y - 2);
                    EXPECT_LE(y, b.y + b.height - 10 + 2);
                }
            }
        // Without this count the bounds checks in the loop would pass for a box with no text at
        // all.
        EXPECT_GT(light, 50);
        EXPECT_GE(brightest, e.text_min);
    }
}

TEST_F(OverlayDrawTest, NothingWithoutItemsOrTarget) {
    RenderDevice& d = *dev_;
    clear(0.4f);
    // Starts with a stale entry, so an empty vector afterwards shows that draw_overlay cleared it.
    std::vector<std::optional<OverlayBox>> boxes{OverlayBox{}};
    draw_overlay(d, {}, 96, &boxes);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(d.text.normal);  // not even the formats are made

    // No 2D target (its bitmap could not be made): no overlay, no failure.
    d.d2d_context->SetTarget(nullptr);
    d.target_2d.Reset();
    draw_overlay(d, {{"Ton aus", 1.0f, false, Placement::Bottom}}, 96, &boxes);
    EXPECT_TRUE(boxes.empty());
    const Picture p = read_back_buffer(d);
    // The loop visits alpha along with the colours, so a value is either the cleared 0.4 or the
    // opaque 1.
    for (float v : p.rgba) ASSERT_TRUE(std::fabs(v - 0.4f) < 1.5f / 255 || v == 1.0f);
}

TEST_F(OverlayDrawTest, ScRgbOutputTextAt200Nits) {
    RenderDevice& d = *dev_;
    // Formats are made first so that finding none after the switch proves they were dropped.
    ASSERT_TRUE(refresh_overlay_text_formats(d, 1.0f));
    ASSERT_HRESULT_SUCCEEDED(switch_output_mode(d, true));
    ASSERT_TRUE(d.target_2d);
    EXPECT_FALSE(d.text.normal);  // the switch dropped the formats
    // Cleared after the switch, so that the grey is in the buffer the new mode draws on.
    clear(0.5f);
    std::vector<std::optional<OverlayBox>> boxes;
    draw_overlay(d, {{"Kein Signal am Eingang", 1.0f, true, Placement::Centre}}, 192, &boxes);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(boxes[0]);
    EXPECT_TRUE(d.text.normal);  // made again, at 200 %
    EXPECT_FLOAT_EQ(d.text.scale, 2.0f);
    const Picture p = read_back_buffer(d);
    ASSERT_EQ(p.width, kWidth);
    const OverlayBox& b = *boxes[0];
    // Sampled in the padding above the text: the black box at alpha 0.62 leaves 0.5 * 0.38 = 0.19.
    EXPECT_NEAR(p.grey(static_cast<int>(b.x + b.width / 2), static_cast<int>(b.y) + 4), 0.5f * 0.38f, 0.01f);
    float brightest = 0;
    for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.height); ++y)
        for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.width); ++x)
            brightest = std::max(brightest, p.grey(x, y));
    // In scRGB 1.0 stands for 80 nits, so white text at 200 nits is 200 / 80 = 2.5. The check is
    // two-sided: text left at 1.0 fails as surely as text that is too bright.
    EXPECT_NEAR(brightest, 2.5f, 0.05f);
}

}  // namespace
}  // namespace tallowmere
