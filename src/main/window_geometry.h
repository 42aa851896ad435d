// The window's geometry rules over plain rectangles: the frameless hit test,
// aspect-locked sizing, the picture aspect, fitting the client area into the
// work area, the size presets, black-bar removal, the start-up placement
// checks and the default size, refitting after a display change, the
// placement that is saved, and the title.
// The Windows side gathers the rectangles and metrics, calls these and
// applies the results.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "main/settings.h"

namespace tallowmere {

// A rectangle in screen (or placement) coordinates; right and bottom are
// exclusive, as in Windows' RECT.
struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    std::int64_t width() const { return std::int64_t{right} - left; }
    std::int64_t height() const { return std::int64_t{bottom} - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Nearest integer with halves away from zero, saturating at the int32 range;
// NaN gives 0.
std::int32_t round_to_i32(double v) noexcept;
// An int64 intermediate clamped into int32.
std::int32_t saturate_i32(std::int64_t v) noexcept;

// Where the pointer is on a frameless window.
enum class HitZone : std::uint8_t { TopLeft, Left, BottomLeft, Top, TopRight, Caption, Right, Bottom, BottomRight };

// Border width b = max(dpi, 96) / 12; a maximized window is caption everywhere.
HitZone frameless_hit(const Rect& window, std::int32_t x, std::int32_t y, std::uint32_t dpi, bool maximized) noexcept;

// The edge being dragged; the values are those of WMSZ_*.
enum class SizingEdge : std::uint32_t {
    Left = 1,
    Right = 2,
    Top = 3,
    TopLeft = 4,
    TopRight = 5,
    Bottom = 6,
    BottomLeft = 7,
    BottomRight = 8
};

// Changes the proposed outer rectangle so that the client area (outer minus
// the frame fw x fh) has the aspect a. Unknown edges leave it alone.
void lock_aspect(Rect& r, std::uint32_t edge, float a, std::int32_t fw, std::int32_t fh) noexcept;

struct PictureAspect {
    float aspect = 0.0f;      // width / height of the picture
    std::uint32_t width = 0;  // media type size, zeros taken as 1
    std::uint32_t height = 0;
};

// mode is SharedState's aspect choice; size the media type in use
// (absent: no picture, so no aspect); pixel_aspect the colour description's
// n:d (absent: 1:1). All arithmetic in 32-bit floats.
std::optional<PictureAspect> picture_aspect(AspectChoice mode,
                                            std::optional<std::pair<std::uint32_t, std::uint32_t>> size,
                                            std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_aspect) noexcept;

// Outer position and size for a client area of W x H, shrunk (never grown)
// to fit the work area, keeping the window's top-left corner where possible.
struct Placement {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
};
Placement fit_client(const Rect& window, std::int32_t fw, std::int32_t fh, const Rect& work, std::int32_t W,
                     std::int32_t H) noexcept;

// Client size for the menu's size presets (factor 0.5, 1, 2): the picture's
// height times the factor, the width from the aspect.
std::pair<std::int32_t, std::int32_t> preset_client_size(const PictureAspect& p, float factor) noexcept;
// Client size that removes the black bars from a client of w x h.
std::pair<std::int32_t, std::int32_t> black_bar_client_size(float aspect, std::uint32_t w, std::uint32_t h) noexcept;

// The saved normal rectangle as (left, top, right, bottom), or nothing when
// it is too small to be worth restoring (width < 200 or height < 120).
std::optional<Rect> saved_window_rect(const WindowRect& saved) noexcept;
// Whether a rectangle lies usably on a work area, both in screen
// coordinates: 160 px visible across, title row not within 40 px of the
// bottom nor more than 8 px above the top, 120 px visible down.
bool fits_work_area(const Rect& r, const Rect& work) noexcept;

// One display: its whole rectangle and its work area (the part no taskbar or
// other app bar covers), both in screen coordinates.
struct MonitorArea {
    Rect monitor;
    Rect work;
    friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

// The placement record's normal rectangle (and so the saved `window`) is in
// workspace coordinates for an ordinary top-level window: screen coordinates
// moved by how far the monitor's work area starts from the monitor's own
// top-left corner, so that (0, 0) is the top-left of the primary monitor's
// work area. They equal screen coordinates only while no app bar sits at the
// monitor's top or left edge. This gives the rectangle's place on the screen.
Rect workspace_to_screen(const Rect& r, const MonitorArea& m) noexcept;
// The start-up check of a saved normal rectangle (workspace coordinates)
// against the monitor it intersects: fits_work_area on the screen.
bool saved_rect_fits(const Rect& saved, const MonitorArea& m) noexcept;

// After a display change (resolution, arrangement, a monitor unplugged),
// over the monitors there are now. A full-screen window covers the monitor
// it overlaps most, or the nearest one when it overlaps none: that monitor's
// rectangle (nothing without monitors).
std::optional<Rect> fullscreen_rect_after_display_change(const Rect& window,
                                                         std::span<const MonitorArea> monitors) noexcept;
// A normal (not maximized, not minimized) window that some monitor still
// shows, even in part, stays where it is (nothing). One that no monitor shows
// keeps its size and moves into the work area of the nearest monitor: by as
// little as possible, its top-left corner always inside it.
std::optional<Rect> restored_rect_after_display_change(const Rect& window, std::span<const MonitorArea> monitors) noexcept;

// A maximized window that no monitor shows any more: the system left it on a
// monitor that is gone (Windows refits maximized windows itself; Wine does
// not). It is maximized again where its normal rectangle goes by the rule
// above, or where that rectangle still is when a monitor shows it: the
// normal rectangle to maximize from. Nothing while a monitor holds the
// window's centre (the frame of a maximized window hangs over onto the
// neighbouring monitor), or without monitors.
std::optional<Rect> maximized_normal_after_display_change(const Rect& window, const Rect& normal,
                                                          std::span<const MonitorArea> monitors) noexcept;

// Default client size for a work area of aw x ah at the given DPI: 7/10 of the
// work area, at most 1280 px at 96 DPI, 16:9.
std::pair<std::int32_t, std::int32_t> default_client_size(std::int32_t aw, std::int32_t ah, std::uint32_t dpi) noexcept;
// An outer size centred in the work area.
Placement centred(const Rect& work, std::int32_t outer_w, std::int32_t outer_h) noexcept;

// Settings.window form (left, top, width, height) of a normal rectangle.
WindowRect to_window_rect(const Rect& r) noexcept;
// What "take placement" stores: in full screen the normal rectangle saved on
// entering it (nothing when none was saved: the setting stays); otherwise the
// window's current normal rectangle (nothing when it could not be read).
std::optional<WindowRect> placement_to_store(bool fullscreen, const std::optional<Rect>& saved_normal,
                                             const std::optional<Rect>& current_normal) noexcept;

// "{display name} – Tallowmere", or "Tallowmere" for an empty name.
std::string window_title(std::string_view display_name);

}  // namespace tallowmere
