// Test tool for the end-to-end scripts: gives the program's main window a
// client area of W x H pixels, as a user dragging its frame would (the
// window gets WM_SIZE). Needed because the rig has no window manager: Wine's
// top-level windows are then override-redirect X windows, and an X resize
// from outside (xdotool windowsize) changes the X window but not the Windows
// one. Exit status 1 when there is no such window or the size is invalid.
//
// Usage: window_size.exe W H
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 1;
    const long w = wcstol(argv[1], nullptr, 10), h = wcstol(argv[2], nullptr, 10);
    if (w <= 0 || h <= 0) return 1;
    HWND hwnd = FindWindowW(L"CaptureVorschauFenster", nullptr);
    if (!hwnd) return 1;
    RECT r{0, 0, w, h};
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    const DWORD exstyle = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    AdjustWindowRectEx(&r, style, FALSE, exstyle);
    if (!SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        return 1;
    RECT c{};
    GetClientRect(hwnd, &c);
    std::printf("client %ld %ld\n", c.right, c.bottom);
    return 0;
}
