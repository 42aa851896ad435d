// Thread: the render thread "zeichnen" only. Uses the RenderDevice's 2D
// context, DirectWrite factory and text formats; no shared record.
#include "render/win/overlay_draw.h"

#include "base/win/utf.h"

namespace tallowmere {
namespace {

ComPtr<IDWriteTextFormat> make_text_format(IDWriteFactory* factory, bool emphasised, float scale) {
    ComPtr<IDWriteTextFormat> format;
    // Under Wine, DirectWrite answers S_OK for a family it cannot find and
    // then lays out nothing (0 lines); the test prefix maps "Segoe UI" to a
    // font it has (tests/win/render/overlay_test.cpp checks the line count).
    const HRESULT hr = factory->CreateTextFormat(L"Segoe UI", nullptr,
                                                 emphasised ? DWRITE_FONT_WEIGHT_SEMI_BOLD : DWRITE_FONT_WEIGHT_NORMAL,
                                                 DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                                 overlay_font_size(emphasised, scale), L"", format.GetAddressOf());
    if (FAILED(hr)) return nullptr;
    return format;
}

D2D1_COLOR_F colour_of(Rgba c) { return D2D1::ColorF(c.r, c.g, c.b, c.a); }

std::optional<OverlayBox> draw_item(RenderDevice& d, const OverlayItem& item, float scale) {
    const std::wstring text = to_wide(item.text);
    IDWriteTextFormat* format = item.emphasised ? d.text.emphasised.Get() : d.text.normal.Get();
    const auto width = static_cast<float>(d.width);
    const auto height = static_cast<float>(d.height);

    ComPtr<IDWriteTextLayout> layout;
    // First call: make the layout at the first width; second call: narrow
    // the same layout to the text, so that centred lines centre within it.
    auto measure = [&](float max_width) -> std::optional<TextExtent> {
        if (!layout) {
            if (FAILED(d.text_factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format,
                                                        max_width, height, layout.GetAddressOf())))
                return std::nullopt;
            if (item.placement != OverlayItem::Placement::TopLeft &&
                FAILED(layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER)))
                return std::nullopt;
        } else if (FAILED(layout->SetMaxWidth(max_width))) {
            return std::nullopt;
        }
        DWRITE_TEXT_METRICS m{};
        if (FAILED(layout->GetMetrics(&m))) return std::nullopt;
        return TextExtent{m.left, m.top, m.width, m.height};
    };
    const std::optional<OverlayBox> box = layout_overlay_item(item.placement, width, height, scale, measure);
    if (!box) return std::nullopt;

    ComPtr<ID2D1SolidColorBrush> box_brush, text_brush;
    if (FAILED(d.d2d_context->CreateSolidColorBrush(colour_of(overlay_box_colour(item.opacity)),
                                                    box_brush.GetAddressOf())) ||
        FAILED(d.d2d_context->CreateSolidColorBrush(colour_of(overlay_text_colour(item.opacity, d.hdr_output)),
                                                    text_brush.GetAddressOf())))
        return std::nullopt;
    const D2D1_ROUNDED_RECT rect{D2D1::RectF(box->x, box->y, box->x + box->width, box->y + box->height), box->radius,
                                 box->radius};
    d.d2d_context->FillRoundedRectangle(rect, box_brush.Get());
    d.d2d_context->DrawTextLayout(D2D1::Point2F(box->text_x, box->text_y), layout.Get(), text_brush.Get(),
                                  D2D1_DRAW_TEXT_OPTIONS_NONE);
    return box;
}

}  // namespace

bool refresh_overlay_text_formats(RenderDevice& d, float scale) {
    if (!d.text_factory) return false;
    return refresh_text_formats(d.text, scale, [&](bool emphasised, float s) {
        return make_text_format(d.text_factory.Get(), emphasised, s);
    });
}

HRESULT draw_overlay(RenderDevice& d, const std::vector<OverlayItem>& items, std::uint32_t dpi,
                     std::vector<std::optional<OverlayBox>>* drawn) {
    if (drawn) drawn->clear();
    if (items.empty() || !d.target_2d || !d.d2d_context) return S_OK;
    const float scale = overlay_scale(dpi);
    if (!refresh_overlay_text_formats(d, scale)) return S_OK;

    d.d2d_context->BeginDraw();
    for (const OverlayItem& item : items) {
        const std::optional<OverlayBox> box = draw_item(d, item, scale);
        if (drawn) drawn->push_back(box);
    }
    // Errors of the draw calls surface here, all at once; the picture under
    // the overlay is already in the back buffer and is presented anyway.
    return d.d2d_context->EndDraw();
}

}  // namespace tallowmere
