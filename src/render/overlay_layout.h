// Where the overlay's boxes and texts go, in pixels of the swap chain (one
// Direct2D unit is one pixel), and in which colours. The text itself is
// measured by the caller (DirectWrite on Windows, anything in a test)
// through a callback, so the arithmetic runs and is tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "render/overlay.h"

namespace tallowmere {

// Layout sizes at a DPI scale of 1; everything but the least layout width
// is multiplied by the scale.
inline constexpr float kOverlayMargin = 16;
inline constexpr float kOverlayInnerMargin = 10;
inline constexpr float kOverlayCornerRadius = 8;
inline constexpr float kOverlayLeastLayoutWidth = 50;
inline constexpr float kOverlayNormalFontSize = 14;
inline constexpr float kOverlayEmphasisedFontSize = 20;
inline constexpr float kOverlayBoxAlpha = 0.62f;
// Text brightness in scRGB output: 2.5 x 80 nits = 200 nits, near the
// reference white the HDR picture is mapped to.
inline constexpr float kOverlayHdrTextLevel = 2.5f;

// max(dpi / 96, 0.5).
float overlay_scale(std::uint32_t dpi) noexcept;
inline float overlay_font_size(bool emphasised, float scale) noexcept {
    return (emphasised ? kOverlayEmphasisedFontSize : kOverlayNormalFontSize) * scale;
}

// What the text layout reports of its text (DWRITE_TEXT_METRICS' left, top,
// width, height).
struct TextExtent {
    float left = 0, top = 0, width = 0, height = 0;
};

// One item's box and the origin its text layout is drawn at.
struct OverlayBox {
    float x = 0, y = 0, width = 0, height = 0;
    float radius = 0;
    float text_x = 0, text_y = 0;  // whole pixels

    friend bool operator==(const OverlayBox&, const OverlayBox&) = default;
};

// The layout's first maximum width: max(W - 2 x 16s - 2 x 10s, 50).
float first_layout_width(float window_width, float scale) noexcept;
// The second one, around the text actually laid out: max(ceil(w), 1).
float second_layout_width(float measured_width) noexcept;
// The box around text of `extent`, placed in a W x H window.
OverlayBox place_overlay_box(OverlayItem::Placement placement, float window_width, float window_height, float scale,
                             const TextExtent& extent) noexcept;

// Lays one item out. `measure(max_width)` -> std::optional<TextExtent> is
// called twice: first with the first layout width (the caller makes its
// layout then), then with the second one (the caller narrows the same
// layout); nullopt from either drops the item.
template <class Measure>
std::optional<OverlayBox> layout_overlay_item(OverlayItem::Placement placement, float window_width, float window_height,
                                              float scale, Measure&& measure) {
    const std::optional<TextExtent> first = measure(first_layout_width(window_width, scale));
    if (!first) return std::nullopt;
    const std::optional<TextExtent> second = measure(second_layout_width(first->width));
    if (!second) return std::nullopt;
    return place_overlay_box(placement, window_width, window_height, scale, *second);
}

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
// Black at 0.62 x opacity.
Rgba overlay_box_colour(float opacity) noexcept;
// (b, b, b) at opacity: b = 1 in SDR output, 2.5 in scRGB output.
Rgba overlay_text_colour(float opacity, bool hdr_output) noexcept;

// The text formats are made again when absent or when the scale moved by
// more than 0.01 from the one they were made for.
bool text_formats_stale(bool present, float made_for, float scale) noexcept;

// Brings `pair` (fields normal, emphasised: nullable handles; scale: what
// they were made for) up to `scale`. `make(emphasised, scale)` returns a
// handle, null on failure. Both new formats or neither: when either cannot
// be made the previous pair stays in use (and is retried next time).
// Returns whether a usable pair exists.
template <class Pair, class Make>
bool refresh_text_formats(Pair& pair, float scale, Make&& make) {
    const bool present = pair.normal && pair.emphasised;
    if (!text_formats_stale(present, pair.scale, scale)) return true;
    auto normal = make(false, scale);
    auto emphasised = normal ? make(true, scale) : decltype(make(true, scale)){};
    if (normal && emphasised) {
        pair.normal = std::move(normal);
        pair.emphasised = std::move(emphasised);
        pair.scale = scale;
        return true;
    }
    return present;
}

}  // namespace tallowmere
