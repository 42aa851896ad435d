/*
 * Works out window rectangles and sizes from numbers alone: border hits, aspect locking, fitting
 * to a work area, and where a window goes when monitors change. Nothing here calls the system or
 * keeps state between calls, so callers pass in rectangles, DPI and monitor lists and apply the
 * result themselves. Edges are added and subtracted in 64 bits and brought back through
 * saturate_i32, while scaled sizes pass through round_to_i32. The display-change functions share
 * two searches, most_overlapped first and nearest as the fallback, and an empty optional tells the
 * caller that there is nothing to move.
 */
#include "main/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace tallowmere {
namespace {

constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

// A zero term in a pixel aspect counts as 1, so the ratio built from it is neither zero nor a
// division by zero.
float at_least_one(std::uint32_t v) noexcept { return static_cast<float>(std::max<std::uint32_t>(v, 1)); }

// Area of the intersection; 0 when they only touch or do not meet.
std::int64_t overlap_area(const Rect& a, const Rect& b) noexcept {
    // Widened before subtracting: edges near opposite ends of the int32 range differ by more than
    // an int32 holds.
    const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    // Both sides must be positive, because two negative gaps would multiply to a positive area for
    // rectangles that meet nowhere.
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the two rectangles' nearest points (0 when they
// meet), in doubles: int32 gaps squared overflow int64 when added.
double gap_squared(const Rect& a, const Rect& b) noexcept {
    // An axis on which the rectangles overlap contributes 0. With a.right 1920 and b.left 2000 the
    // horizontal gap is 80.
    const double dx =
        static_cast<double>(std::max<std::int64_t>({0, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right}));
    const double dy =
        static_cast<double>(std::max<std::int64_t>({0, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom}));
    return dx * dx + dy * dy;
}

// The monitor a window overlaps most (the first of equals), else none.
const MonitorArea* most_overlapped(const Rect& r, std::span<const MonitorArea> monitors) noexcept {
    const MonitorArea* best = nullptr;
    std::int64_t best_area = 0;
    for (const MonitorArea& m : monitors) {
        const std::int64_t a = overlap_area(r, m.monitor);
        // Strictly greater, starting from 0: a monitor that is merely touched never counts, and
        // the earlier of two equals stays.
        if (a > best_area) {
            best = &m;
            best_area = a;
        }
    }
    return best;
}

// The monitor nearest to a rectangle (the first of equals); none without monitors.
const MonitorArea* nearest(const Rect& r, std::span<const MonitorArea> monitors) noexcept {
    const MonitorArea* best = nullptr;
    double best_gap = 0;
    for (const MonitorArea& m : monitors) {
        const double g = gap_squared(r, m.monitor);
        // The first monitor is taken at whatever distance, so the result is null only for an empty
        // list.
        if (!best || g < best_gap) {
            best = &m;
            best_gap = g;
        }
    }
    return best;
}

}  // namespace

std::int32_t round_to_i32(double v) noexcept {
    // NaN fails both range checks below and would reach the integer cast, where its conversion is
    // undefined.
    if (std::isnan(v)) return 0;
    const double r = std::round(v);  // halves away from zero
    if (r >= static_cast<double>(kI32Max)) return kI32Max;
    if (r <= static_cast<double>(kI32Min)) return kI32Min;
    return static_cast<std::int32_t>(r);
}

// A plain narrowing cast could turn a far right edge into a negative one; clamping keeps it at the
// limit.
std::int32_t saturate_i32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, kI32Min, kI32Max));
}

HitZone frameless_hit(const Rect& w, std::int32_t x, std::int32_t y, std::uint32_t dpi, bool maximized) noexcept {
    if (maximized) return HitZone::Caption;
    // The border grows with the DPI: 8 pixels at 96, 12 at 144.
    const std::int64_t b = std::max<std::uint32_t>(dpi, 96) / 12;
    const std::int64_t px = x, py = y;
    const bool left = px < w.left + b;
    const bool top = py < w.top + b;
    const bool above_bottom = py < w.bottom - b;
    const bool before_right = px < w.right - b;
    // Left and top are tested first, so in a window narrower than two borders the left zone wins
    // over the right one.
    if (left) return top ? HitZone::TopLeft : above_bottom ? HitZone::Left : HitZone::BottomLeft;
    if (top) return before_right ? HitZone::Top : HitZone::TopRight;
    if (above_bottom) return before_right ? HitZone::Caption : HitZone::Right;
    return before_right ? HitZone::Bottom : HitZone::BottomRight;
}

// fw and fh are what the frame adds to the client size; the ratio applies to the client area
// alone. For a side edge with a = 16/9, fw 16 and fh 39, an outer width of 1296 gives a client of
// 1280 x 720 and an outer height of 759.
void lock_aspect(Rect& r, std::uint32_t edge, float a, std::int32_t fw, std::int32_t fh) noexcept {
    const float client_w = static_cast<float>(r.width() - fw);
    const float client_h = static_cast<float>(r.height() - fh);
    switch (static_cast<SizingEdge>(edge)) {
    case SizingEdge::TopLeft:
    // At a top corner the top edge follows the width and the bottom stays put, since the user is
    // dragging the top.
    case SizingEdge::TopRight: r.top = saturate_i32(std::int64_t{r.bottom} - fh - round_to_i32(client_w / a)); break;
    case SizingEdge::Top:
    // Dragging the top or bottom sets the height, so here the width follows, with the left edge
    // fixed.
    case SizingEdge::Bottom: r.right = saturate_i32(std::int64_t{r.left} + fw + round_to_i32(a * client_h)); break;
    case SizingEdge::Left:
    case SizingEdge::Right:
    case SizingEdge::BottomLeft:
    case SizingEdge::BottomRight: r.bottom = saturate_i32(std::int64_t{r.top} + fh + round_to_i32(client_w / a)); break;
    default: break;
    }
}

std::optional<PictureAspect> picture_aspect(AspectChoice mode,
                                            std::optional<std::pair<std::uint32_t, std::uint32_t>> size,
                                            std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_aspect) noexcept {
    // Even the fixed ratios need a size, because the result also carries the picture's width and
    // height for the presets.
    if (!size) return std::nullopt;
    PictureAspect p;
    p.width = std::max<std::uint32_t>(size->first, 1);
    p.height = std::max<std::uint32_t>(size->second, 1);
    const float w = static_cast<float>(p.width), h = static_cast<float>(p.height);
    const auto [n, d] = pixel_aspect.value_or(std::pair<std::uint32_t, std::uint32_t>{1, 1});
    switch (mode) {
    case AspectChoice::Wide: p.aspect = 16.0f / 9.0f; break;
    case AspectChoice::Classic: p.aspect = 4.0f / 3.0f; break;
    case AspectChoice::Ultrawide: p.aspect = 64.0f / 27.0f; break;
    case AspectChoice::Stretch: p.aspect = w / h; break;
    // Auto, Fill, and a value no enumerator names.
    default: p.aspect = (w * at_least_one(n)) / (h * at_least_one(d)); break;
    }
    return p;
}

Placement fit_client(const Rect& window, std::int32_t fw, std::int32_t fh, const Rect& work, std::int32_t W,
                     std::int32_t H) noexcept {
    const float qw = static_cast<float>(work.width() - fw) / static_cast<float>(W);
    const float qh = static_cast<float>(work.height() - fh) / static_cast<float>(H);
    // Capped at 1, so a picture is shrunk but never enlarged. For 3840 x 2160 in a 1920 x 1040
    // work area with a 16 x 39 frame, the height decides: 1001 / 2160 gives an outer size of 1796
    // x 1040.
    float s = std::min(qw, 1.0f);
    if (!std::isnan(qh)) s = std::min(s, qh);
    Placement p;
    p.width = saturate_i32(std::int64_t{round_to_i32(s * static_cast<float>(W))} + fw);
    p.height = saturate_i32(std::int64_t{round_to_i32(s * static_cast<float>(H))} + fh);
    // The lower bound is applied last, so a window wider than the work area keeps its left edge
    // visible; the same holds for its top below.
    p.x = saturate_i32(
        std::max(std::min<std::int64_t>(window.left, std::int64_t{work.right} - p.width), std::int64_t{work.left}));
    p.y = saturate_i32(
        std::max(std::min<std::int64_t>(window.top, std::int64_t{work.bottom} - p.height), std::int64_t{work.top}));
    return p;
}

std::pair<std::int32_t, std::int32_t> preset_client_size(const PictureAspect& p, float factor) noexcept {
    // The width is derived from the rounded height, so the pair stays as close to the aspect as
    // whole pixels allow.
    const std::int32_t H = round_to_i32(static_cast<float>(p.height) * factor);
    const std::int32_t W = round_to_i32(p.aspect * static_cast<float>(H));
    return {W, H};
}

std::pair<std::int32_t, std::int32_t> black_bar_client_size(float a, std::uint32_t w, std::uint32_t h) noexcept {
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Only the side with bars shrinks. At 16/9, 1000 x 500 is too wide and becomes 889 x 500; 800
    // x 600 is too tall and becomes 800 x 450.
    if (fw / fh > a) return {round_to_i32(a * fh), saturate_i32(h)};
    return {saturate_i32(w), round_to_i32(fw / a)};
}

std::optional<Rect> saved_window_rect(const WindowRect& s) noexcept {
    // A smaller saved size counts as no saved position at all; exactly 200 x 120 is accepted.
    if (s.width < 200 || s.height < 120) return std::nullopt;
    return Rect{s.x, s.y, saturate_i32(std::int64_t{s.x} + s.width), saturate_i32(std::int64_t{s.y} + s.height)};
}

bool fits_work_area(const Rect& r, const Rect& work) noexcept {
    const std::int64_t visible_w = std::int64_t{std::min(r.right, work.right)} - std::max(r.left, work.left);
    const std::int64_t visible_h = std::int64_t{std::min(r.bottom, work.bottom)} - std::max(r.top, work.top);
    // With a work area from 0 to 1040, a top of -8 still passes and -9 does not, and the 120
    // visible rows put the lowest possible top at 920.
    return visible_w >= 160 && std::int64_t{r.top} < std::int64_t{work.bottom} - 40 &&
           std::int64_t{r.top} >= std::int64_t{work.top} - 8 && visible_h >= 120;
}

Rect workspace_to_screen(const Rect& r, const MonitorArea& m) noexcept {
    // Workspace coordinates start at the work area's corner. A 40-pixel taskbar at the top shifts
    // the rectangle down by 40; one at the bottom or right shifts nothing.
    const std::int64_t dx = std::int64_t{m.work.left} - m.monitor.left;
    const std::int64_t dy = std::int64_t{m.work.top} - m.monitor.top;
    return {saturate_i32(r.left + dx), saturate_i32(r.top + dy), saturate_i32(r.right + dx), saturate_i32(r.bottom + dy)};
}

bool saved_rect_fits(const Rect& saved, const MonitorArea& m) noexcept {
    // Shifted before the test: under a 40-pixel top taskbar, a saved top of 0 means 40 on screen,
    // and unshifted it would be refused as too high.
    return fits_work_area(workspace_to_screen(saved, m), m.work);
}

std::optional<Rect> fullscreen_rect_after_display_change(const Rect& window,
                                                         std::span<const MonitorArea> monitors) noexcept {
    const MonitorArea* m = most_overlapped(window, monitors);
    if (!m) m = nearest(window, monitors);
    if (!m) return std::nullopt;
    // The whole monitor, not its work area: full screen covers the taskbar too.
    return m->monitor;
}

std::optional<Rect> restored_rect_after_display_change(const Rect& window,
                                                       std::span<const MonitorArea> monitors) noexcept {
    // One overlapping pixel is enough to leave the window where it is.
    if (most_overlapped(window, monitors)) return std::nullopt;
    const MonitorArea* m = nearest(window, monitors);
    if (!m) return std::nullopt;
    const Rect& a = m->work;
    const std::int64_t w = window.width(), h = window.height();
    // The size is kept and only the position moves: a window from 2000 to 2800 goes to 1120 in a
    // work area ending at 1920. One too large for the area lines up with its left and top.
    const std::int64_t x = std::max(std::min<std::int64_t>(window.left, a.right - w), std::int64_t{a.left});
    const std::int64_t y = std::max(std::min<std::int64_t>(window.top, a.bottom - h), std::int64_t{a.top});
    return Rect{saturate_i32(x), saturate_i32(y), saturate_i32(x + w), saturate_i32(y + h)};
}

std::optional<Rect> maximized_normal_after_display_change(const Rect& window, const Rect& normal,
                                                          std::span<const MonitorArea> monitors) noexcept {
    // Its frame hangs over the edges of its monitor, onto the neighbour: the
    // centre says which monitor it is maximized on.
    const std::int64_t cx = (std::int64_t{window.left} + window.right) / 2;
    const std::int64_t cy = (std::int64_t{window.top} + window.bottom) / 2;
    if (monitors.empty()) return std::nullopt;
    for (const MonitorArea& m : monitors)
        if (cx >= m.monitor.left && cx < m.monitor.right && cy >= m.monitor.top && cy < m.monitor.bottom)
            return std::nullopt;
    // The window must be maximized again even if its normal rectangle is still visible, so that
    // rectangle is returned unchanged instead of nothing.
    return restored_rect_after_display_change(normal, monitors).value_or(normal);
}

std::pair<std::int32_t, std::int32_t> default_client_size(std::int32_t aw, std::int32_t ah, std::uint32_t dpi) noexcept {
    const std::int64_t d = std::max<std::uint32_t>(dpi, 96);
    // 70 % of the area's width, at most 1280 pixels scaled by DPI, at 16:9; if that is too tall,
    // 70 % of the height decides. At 96 DPI, 1920 x 1040 gives 1280 x 720, and 1366 x 728 gives
    // 904 x 509.
    std::int64_t cw = std::min<std::int64_t>(std::int64_t{aw} * 7 / 10, 1280 * d / 96);
    std::int64_t ch = cw * 9 / 16;
    if (std::int64_t{ah} * 7 / 10 < ch) {
        ch = std::int64_t{ah} * 7 / 10;
        cw = ch * 16 / 9;
    }
    return {saturate_i32(cw), saturate_i32(ch)};
}

Placement centred(const Rect& work, std::int32_t outer_w, std::int32_t outer_h) noexcept {
    // Not clamped: an outer size larger than the work area gets a negative offset and hangs over
    // both sides about equally.
    return {saturate_i32(work.left + (work.width() - outer_w) / 2),
            saturate_i32(work.top + (work.height() - outer_h) / 2), outer_w, outer_h};
}

WindowRect to_window_rect(const Rect& r) noexcept {
    return {r.left, r.top, saturate_i32(r.width()), saturate_i32(r.height())};
}

std::optional<WindowRect> placement_to_store(bool fullscreen, const std::optional<Rect>& saved_normal,
                                             const std::optional<Rect>& current_normal) noexcept {
    // In full screen current_normal is ignored even when saved_normal is empty; the result is then
    // nothing to store.
    const std::optional<Rect>& r = fullscreen ? saved_normal : current_normal;
    if (!r) return std::nullopt;
    return to_window_rect(*r);
}

std::string window_title(std::string_view display_name) {
    if (display_name.empty()) return "Tallowmere";
    // U+2013 EN DASH between two spaces.
    return fill("{} \u2013 {}", {display_name, "Tallowmere"});
}

}  // namespace tallowmere
