// The main window's procedure (main thread). It never draws: every visible
// change is drawn by the render thread after wake_event.
#include "main/win/main_window.h"
#include "main/win/messages.h"
#include "main/win/window_ops.h"

namespace tallowmere {

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    MainWindow* w = main_window_of(hwnd);
    if (!w) return DefWindowProcW(hwnd, msg, wp, lp);  // during creation

    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        update_client_size(*w);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        w->shared->wake();
        return 0;
    }
    case WM_CLOSE:
        close_window(*w);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        on_tick(*w);
        return 0;
    default:
        if (msg == WM_APP_DESTROY) {
            DestroyWindow(hwnd);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace tallowmere
