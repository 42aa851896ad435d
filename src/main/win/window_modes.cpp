// The window modes: full screen, frame, topmost; sizing to the picture; the
// saved and the start-up placement; refitting after a display change.
//
// Thread: main thread only. Locks: SharedState's state lock (fullscreen,
// aspect) and client-size lock, and CaptureShared's status lock (the format
// in use), each only to copy values; never two at once. Failed placement,
// style and monitor calls are ignored: the mode flags and the settings are
// updated all the same.
#include "main/win/window_ops.h"

namespace tallowmere {
namespace {

constexpr DWORD kFramedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;  // 0x10CF0000
constexpr DWORD kFullscreenStyle = WS_POPUP | WS_VISIBLE;         // 0x90000000

Rect to_rect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Window rectangle minus client rectangle.
SIZE frame_size(HWND hwnd) {
    RECT wr{}, cr{};
    GetWindowRect(hwnd, &wr);
    GetClientRect(hwnd, &cr);
    return {(wr.right - wr.left) - (cr.right - cr.left), (wr.bottom - wr.top) - (cr.bottom - cr.top)};
}

void set_fullscreen_flag(MainWindow& w, bool on) {
    std::lock_guard g(w.shared->lock);
    w.shared->options.fullscreen = on;
}

void enter_fullscreen(MainWindow& w) {
    if (is_fullscreen(w)) return;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (GetWindowPlacement(w.hwnd, &wp)) {
        w.saved_placement = wp;
        w.placement_saved = true;
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    const bool have_monitor = GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &mi);
    SetWindowLongPtrW(w.hwnd, GWL_STYLE, static_cast<LONG_PTR>(kFullscreenStyle));
    // Set before the window is resized: the size messages that follow must
    // not take the full-screen rectangle for a change of `maximized`.
    set_fullscreen_flag(w, true);
    if (have_monitor) {
        const RECT& m = mi.rcMonitor;
        SetWindowPos(w.hwnd, w.settings.topmost ? HWND_TOPMOST : HWND_TOP, m.left, m.top, m.right - m.left,
                     m.bottom - m.top, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    } else {
        SetWindowPos(w.hwnd, w.settings.topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    }
    w.settings.fullscreen = true;
    w.mark_dirty();
    update_client_size(w);
}

void leave_fullscreen(MainWindow& w) {
    if (!is_fullscreen(w)) return;
    // Cleared before the placement comes back, so that restoring a maximized
    // window stores `maximized` as it was.
    set_fullscreen_flag(w, false);
    SetWindowLongPtrW(w.hwnd, GWL_STYLE, static_cast<LONG_PTR>(kFramedStyle));
    if (w.placement_saved) {
        w.placement_saved = false;
        SetWindowPlacement(w.hwnd, &w.saved_placement);
    }
    SetWindowPos(w.hwnd, w.settings.topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
    w.cursor_hidden = false;
    w.settings.fullscreen = false;
    w.mark_dirty();
    update_client_size(w);
}

}  // namespace

void set_fullscreen(MainWindow& w, bool on) {
    if (on)
        enter_fullscreen(w);
    else
        leave_fullscreen(w);
}

void toggle_fullscreen(MainWindow& w) { set_fullscreen(w, !is_fullscreen(w)); }

bool is_frameless(MainWindow& w) { return w.settings.borderless && !is_fullscreen(w); }

void toggle_frame(MainWindow& w) {
    if (is_fullscreen(w)) {
        // Shows when full screen is left.
        w.settings.borderless = !w.settings.borderless;
        w.mark_dirty();
        return;
    }
    RECT r{};
    GetClientRect(w.hwnd, &r);
    MapWindowPoints(w.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    const bool had_frame = !w.settings.borderless;
    w.settings.borderless = !w.settings.borderless;
    // Either way the picture stays where it is on screen: a frame grows
    // around the old client area, or the old client area becomes the window.
    if (!had_frame) AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, window_dpi(w.hwnd));
    if (!IsZoomed(w.hwnd))
        SetWindowPos(w.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    else
        SetWindowPos(w.hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    w.mark_dirty();
    update_client_size(w);
}

void toggle_topmost(MainWindow& w) {
    w.settings.topmost = !w.settings.topmost;
    SetWindowPos(w.hwnd, w.settings.topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    w.mark_dirty();
}

std::optional<PictureAspect> current_picture_aspect(MainWindow& w) {
    AspectChoice mode;
    {
        std::lock_guard g(w.shared->lock);
        mode = w.shared->options.aspect;
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size, par;
    {
        std::lock_guard g(w.capture_shared->status_lock);
        const CaptureStatus& s = w.capture_shared->status;
        if (s.chosen) size = std::pair{s.chosen->width, s.chosen->height};
        if (s.colour) par = s.colour->pixel_aspect;
    }
    return picture_aspect(mode, size, par);
}

void size_client_to(MainWindow& w, std::int32_t W, std::int32_t H) {
    leave_fullscreen(w);
    if (IsZoomed(w.hwnd) || IsIconic(w.hwnd)) ShowWindow(w.hwnd, SW_RESTORE);
    const SIZE f = frame_size(w.hwnd);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &mi)) return;
    RECT wr{};
    if (!GetWindowRect(w.hwnd, &wr)) return;
    const Placement p = fit_client(to_rect(wr), f.cx, f.cy, to_rect(mi.rcWork), W, H);
    // The size and move messages that follow mark the settings as changed.
    SetWindowPos(w.hwnd, nullptr, p.x, p.y, p.width, p.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void size_preset(MainWindow& w, float factor) {
    const auto a = current_picture_aspect(w);
    if (!a) return;
    const auto [W, H] = preset_client_size(*a, factor);
    size_client_to(w, W, H);
}

void remove_black_bars(MainWindow& w) {
    const auto a = current_picture_aspect(w);
    if (!a) return;
    const auto [cw, ch] = w.shared->client_size();
    const auto [W, H] = black_bar_client_size(a->aspect, cw, ch);
    size_client_to(w, W, H);
}

void aspect_locked_sizing(MainWindow& w, UINT edge, RECT& proposed) {
    AspectChoice mode;
    {
        std::lock_guard g(w.shared->lock);
        mode = w.shared->options.aspect;
    }
    if (mode == AspectChoice::Stretch || mode == AspectChoice::Fill) return;
    const auto a = current_picture_aspect(w);
    if (!a) return;
    const SIZE f = frame_size(w.hwnd);
    Rect r = to_rect(proposed);
    lock_aspect(r, edge, a->aspect, f.cx, f.cy);
    proposed = {r.left, r.top, r.right, r.bottom};
}

namespace {

BOOL CALLBACK add_monitor(HMONITOR mon, HDC, LPRECT, LPARAM out) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(mon, &mi))
        reinterpret_cast<std::vector<MonitorArea>*>(out)->push_back({to_rect(mi.rcMonitor), to_rect(mi.rcWork)});
    return TRUE;
}

}  // namespace

std::vector<MonitorArea> system_monitor_layout() {
    std::vector<MonitorArea> monitors;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

namespace {

// Windows refits a maximized window itself before WM_DISPLAYCHANGE; Wine (8
// and 10) leaves it maximized over a monitor that is gone. Maximizing it
// again from a normal rectangle that a monitor shows puts it there.
void refit_maximized(MainWindow& w, const Rect& now, const std::vector<MonitorArea>& monitors) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(w.hwnd, &wp)) return;
    const std::optional<Rect> normal = maximized_normal_after_display_change(now, to_rect(wp.rcNormalPosition), monitors);
    if (!normal) return;
    // Restored to the new normal rectangle first: Wine maximizes a window
    // placed with SW_SHOWMAXIMIZED over the monitor it was maximized on, gone
    // or not. The size messages between set `maximized` false and true again.
    wp.rcNormalPosition = {normal->left, normal->top, normal->right, normal->bottom};
    wp.showCmd = SW_SHOWNORMAL;
    wp.flags = 0;
    if (SetWindowPlacement(w.hwnd, &wp)) ShowWindow(w.hwnd, SW_MAXIMIZE);
}

}  // namespace

void refit_to_displays(MainWindow& w) {
    const std::vector<MonitorArea> monitors = w.monitor_layout ? w.monitor_layout() : system_monitor_layout();
    RECT wr{};
    if (!GetWindowRect(w.hwnd, &wr)) return;
    const Rect now = to_rect(wr);
    std::optional<Rect> to;
    // A full-screen window is a popup sized to its monitor once: through a
    // resolution change or an unplugged monitor it keeps the old rectangle.
    // Maximized windows the system refits itself; a minimized one has no place.
    w.displays_seen = monitors;
    if (is_fullscreen(w)) {
        to = fullscreen_rect_after_display_change(now, monitors);
    } else if (IsZoomed(w.hwnd)) {
        refit_maximized(w, now, monitors);
        return;
    } else if (!IsIconic(w.hwnd)) {
        to = restored_rect_after_display_change(now, monitors);
    }
    if (!to || *to == now) return;
    // The size and move messages update the client size and mark the
    // settings as changed; in full screen they leave `maximized` alone.
    SetWindowPos(w.hwnd, nullptr, to->left, to->top, saturate_i32(to->width()), saturate_i32(to->height()),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void take_placement(MainWindow& w) {
    std::optional<Rect> saved, current;
    const bool fullscreen = is_fullscreen(w);
    if (fullscreen) {
        if (w.placement_saved) saved = to_rect(w.saved_placement.rcNormalPosition);
    } else {
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        if (GetWindowPlacement(w.hwnd, &wp)) current = to_rect(wp.rcNormalPosition);
    }
    if (auto r = placement_to_store(fullscreen, saved, current)) w.settings.window = *r;
}

namespace {

// Places the hidden window at its saved rectangle or at the default size.
void place_hidden_window(MainWindow& w) {
    if (w.settings.borderless)  // frameless from the first frame on
        SetWindowPos(w.hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    if (w.settings.window) {
        if (const auto r = saved_window_rect(*w.settings.window)) {
            const RECT rr{r->left, r->top, r->right, r->bottom};
            // The monitor must still be there: no falling back to another one.
            // The saved rectangle came from GetWindowPlacement, in workspace
            // coordinates, and goes back through SetWindowPlacement; only the
            // check needs it on the screen, where the monitor and its work
            // area are (they differ with the taskbar at the top or left).
            MONITORINFO mi{};
            mi.cbSize = sizeof mi;
            HMONITOR mon = MonitorFromRect(&rr, MONITOR_DEFAULTTONULL);
            if (mon && GetMonitorInfoW(mon, &mi) && saved_rect_fits(*r, {to_rect(mi.rcMonitor), to_rect(mi.rcWork)})) {
                WINDOWPLACEMENT wp{};
                wp.length = sizeof wp;
                wp.showCmd = SW_HIDE;  // shown later in start-up
                wp.rcNormalPosition = rr;
                if (SetWindowPlacement(w.hwnd, &wp)) return;
            }
        }
    }

    // The default: 7/10 of the work area of the monitor under the pointer.
    POINT pt{};
    GetCursorPos(&pt);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTOPRIMARY), &mi)) return;
    const Rect work = to_rect(mi.rcWork);
    const UINT dpi = window_dpi(w.hwnd);
    const auto [cw, ch] = default_client_size(saturate_i32(work.width()), saturate_i32(work.height()), dpi);
    RECT outer{0, 0, cw, ch};
    if (!w.settings.borderless) AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    const Placement p = centred(work, outer.right - outer.left, outer.bottom - outer.top);
    SetWindowPos(w.hwnd, nullptr, p.x, p.y, p.width, p.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void startup_placement(MainWindow& w) {
    // The window record is attached already, so the size messages of the
    // placement (SIZE_RESTORED for the hidden, normal window) reach the size
    // handler, which would take them for the user leaving the maximized
    // state: the show step would then read false and the next save write it.
    // They are no change of `maximized`; keep the saved one.
    const bool maximized = w.settings.maximized;
    // The layout the window is placed on: a change from here on is one to
    // follow, however soon it comes (follow_display_changes).
    w.displays_seen = w.monitor_layout ? w.monitor_layout() : system_monitor_layout();
    place_hidden_window(w);
    w.settings.maximized = maximized;
}

}  // namespace tallowmere
