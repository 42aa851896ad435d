// The main window's procedure. It never draws: every visible change is drawn
// by the render thread after wake_event.
//
// Thread: main thread (the window's own). It works on the MainWindow attached
// as user data; until one is attached (during CreateWindowExW) everything
// goes to DefWindowProcW. Locks: only through window_ops (state lock,
// client-size lock, status lock, each to copy values).
#include <windowsx.h>

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "base/win/messages.h"
#include "main/input_rules.h"
#include "main/win/context_menu.h"
#include "main/win/main_window.h"
#include "main/win/window_ops.h"

namespace tallowmere {
namespace {

LRESULT hit_code(HitZone z) {
    switch (z) {
    case HitZone::TopLeft: return HTTOPLEFT;
    case HitZone::Left: return HTLEFT;
    case HitZone::BottomLeft: return HTBOTTOMLEFT;
    case HitZone::Top: return HTTOP;
    case HitZone::TopRight: return HTTOPRIGHT;
    case HitZone::Caption: return HTCAPTION;
    case HitZone::Right: return HTRIGHT;
    case HitZone::Bottom: return HTBOTTOM;
    case HitZone::BottomRight: return HTBOTTOMRIGHT;
    }
    return HTCAPTION;
}

// Frameless: the client area is the whole window. A maximized window hangs
// over the screen edges by its (invisible) sizing frame, so pull the client
// area in by that much or the picture's edges are cut off.
void frameless_calc_size(HWND hwnd, NCCALCSIZE_PARAMS& p) {
    if (!IsZoomed(hwnd)) return;
    const UINT dpi = window_dpi(hwnd);
    const int pad = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    const int fx = GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + pad;
    const int fy = GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + pad;
    RECT& r = p.rgrc[0];
    r.left += fx;
    r.right -= fx;
    r.top += fy;
    r.bottom -= fy;
}

LRESULT frameless_hit_test(HWND hwnd, LPARAM lp) {
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    const Rect r{wr.left, wr.top, wr.right, wr.bottom};
    return hit_code(frameless_hit(r, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), window_dpi(hwnd), IsZoomed(hwnd) != FALSE));
}

void run_key_action(MainWindow& w, KeyAction a, bool fullscreen) {
    switch (a) {
    case KeyAction::ToggleFullscreen: set_fullscreen(w, !fullscreen); break;
    case KeyAction::LeaveFullscreen:
        if (fullscreen) set_fullscreen(w, false);
        break;
    case KeyAction::VolumeUp: change_volume(w, kVolumeStep); break;
    case KeyAction::VolumeDown: change_volume(w, -kVolumeStep); break;
    case KeyAction::ToggleFrame: toggle_frame(w); break;
    case KeyAction::ToggleInfo: toggle_info(w); break;
    case KeyAction::ToggleMute: toggle_mute(w); break;
    case KeyAction::Screenshot: request_screenshot(w); break;
    case KeyAction::ToggleTopmost: toggle_topmost(w); break;
    case KeyAction::None: break;
    }
}

// True when the message was handled and must not reach DefWindowProcW.
bool on_key_down(MainWindow& w, UINT msg, WPARAM wp, LPARAM lp) {
    const bool alt = msg == WM_SYSKEYDOWN && (HIWORD(lp) & KF_ALTDOWN) != 0;
    const KeyAction a = key_action(static_cast<std::uint32_t>(wp), alt);
    if (a == KeyAction::None) return false;  // Alt+F4, Alt+Space, Enter alone...
    // Auto-repeats (bit 30) act like new presses.
    run_key_action(w, a, is_fullscreen(w));
    // A system key we act on still goes on to DefWindowProcW. It remembers an
    // Alt press and enters menu mode when Alt is released with no other key
    // seen in between; a handler that keeps Alt+Enter (or Alt+F11, Alt+Up...)
    // from it risks leaving the window in menu mode, the next keys going to
    // an invisible system menu. DefWindowProcW does nothing else with these
    // keys, except Alt+Escape, which on Windows switches to the next window
    // (SC_NEXTWINDOW): that one stays ours.
    return msg == WM_KEYDOWN || wp == VK_ESCAPE;
}

void on_mouse_move(MainWindow& w, HWND hwnd, LPARAM lp) {
    POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    ClientToScreen(hwnd, &pt);
    // Moves at the same screen position are not the user's: the system sends
    // them when the pointer is set to where it is (the tick's hiding trick)
    // and when the window moves under a resting pointer. Counting them would
    // show the pointer again right after hiding it.
    if (w.last_mouse_pos && w.last_mouse_pos->x == pt.x && w.last_mouse_pos->y == pt.y) return;
    w.last_mouse_pos = pt;
    w.last_mouse_move = Clock::now();
    if (w.cursor_hidden) {
        w.cursor_hidden = false;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
}


void on_size(MainWindow& w, WPARAM kind) {
    update_client_size(w);
    // The full-screen transition resizes the window; that is no change
    // of `maximized` (the flag is set before and cleared after it).
    if (!is_fullscreen(w)) {
        w.settings.maximized = kind == SIZE_MAXIMIZED;
        w.mark_dirty();
    }
}

// The system's suggested rectangle keeps the window's physical size
// proportional to the new DPI.
void on_dpi_changed(MainWindow& w, HWND hwnd, WPARAM wp, const RECT& r) {
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    const UINT dpi = LOWORD(wp);
    w.shared->dpi.store(std::max<UINT>(dpi, 96), std::memory_order_relaxed);
    load_window_icons(hwnd, dpi);
    w.shared->wake();
}

// The non-client messages, where a frameless window draws no frame of its
// own and answers as a caption; nothing means the default handles it.
std::optional<LRESULT> on_non_client(MainWindow& w, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_NCCALCSIZE:
        // Only the form with proposed rectangles; the other goes to the default.
        if (wp && is_frameless(w)) {
            frameless_calc_size(hwnd, *reinterpret_cast<NCCALCSIZE_PARAMS*>(lp));
            return 0;
        }
        return std::nullopt;
    case WM_NCHITTEST:
        if (is_frameless(w)) return frameless_hit_test(hwnd, lp);
        return std::nullopt;
    case WM_NCMOUSEMOVE: w.last_mouse_move = Clock::now(); return std::nullopt;
    case WM_NCLBUTTONDBLCLK:
        // The frameless window reports itself as caption: a double-click
        // there would maximize it; here it means full screen.
        if (is_frameless(w)) {
            set_fullscreen(w, true);
            return 0;
        }
        return std::nullopt;
    case WM_NCRBUTTONDOWN:
        if (wp == HTCAPTION && is_frameless(w)) return 0;  // no system menu
        return std::nullopt;
    case WM_NCRBUTTONUP:
        if (wp == HTCAPTION && is_frameless(w)) {
            show_context_menu(w);
            return 0;
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

// The window's own life: size, position, painting, monitors and DPI, and
// the program's messages from its threads.
std::optional<LRESULT> on_window_message(MainWindow& w, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_SIZE: on_size(w, wp); return 0;
    case WM_MOVE: w.mark_dirty(); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);  // validates; the render thread draws
        EndPaint(hwnd, &ps);
        w.shared->wake();
        return 0;
    }
    case WM_CLOSE: close_window(w); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO: {
        const LONG d = static_cast<LONG>(window_dpi(hwnd));
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
        mmi->ptMinTrackSize = {240 * d / 96, 135 * d / 96};
        return 0;
    }
    case WM_DISPLAYCHANGE: on_display_change(w); return 0;
    case WM_SIZING: aspect_locked_sizing(w, static_cast<UINT>(wp), *reinterpret_cast<RECT*>(lp)); return TRUE;
    case WM_DPICHANGED: on_dpi_changed(w, hwnd, wp, *reinterpret_cast<const RECT*>(lp)); return 0;
    case WM_TIMER: on_tick(w); return 0;
    case WM_APP_DESTROY: DestroyWindow(hwnd); return 0;
    case WM_APP_SCREENSHOT:
        w.shared->show_toast(
            std::string(wp == 1 ? tr("Bildschirmfoto gespeichert und kopiert", "Screenshot saved and copied")
                                : tr("Bildschirmfoto ging nicht", "Screenshot failed")));
        return 0;
    default: return std::nullopt;
    }
}

// Keys, the mouse and the cursor in the client area.
std::optional<LRESULT> on_input(MainWindow& w, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT && w.cursor_hidden) {
            SetCursor(nullptr);
            return TRUE;
        }
        return std::nullopt;
    case WM_CONTEXTMENU:
    case WM_RBUTTONUP: show_context_menu(w); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (on_key_down(w, msg, wp, lp)) return 0;
        return std::nullopt;
    case WM_SYSCHAR:
        // Alt+Enter's character: DefWindowProcW would look for a system-menu
        // item with the mnemonic "\r", find none and beep.
        if (wp == VK_RETURN && (HIWORD(lp) & KF_ALTDOWN)) return 0;
        return std::nullopt;
    case WM_MOUSEMOVE: on_mouse_move(w, hwnd, lp); return 0;
    case WM_LBUTTONDBLCLK: toggle_fullscreen(w); return 0;
    case WM_MOUSEWHEEL: change_volume(w, wheel_volume_delta(GET_WHEEL_DELTA_WPARAM(wp))); return 0;
    default: return std::nullopt;
    }
}

}  // namespace

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    MainWindow* w = main_window_of(hwnd);
    if (!w) return DefWindowProcW(hwnd, msg, wp, lp);  // during creation
    // Each handler answers only its own messages; the rest go on.
    std::optional<LRESULT> answer = on_window_message(*w, hwnd, msg, wp, lp);
    if (!answer) answer = on_input(*w, hwnd, msg, wp, lp);
    if (!answer) answer = on_non_client(*w, hwnd, msg, wp, lp);
    return answer ? *answer : DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace tallowmere
