// Thread: main thread. See window_class.h.
#include "main/win/window_class.h"

namespace tallowmere {

// Must run before create_main_window, which finds the class by its name.
void register_main_window_class(HINSTANCE inst) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Without CS_DBLCLKS the window procedure would get no double-click messages.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;  // 0x000B
    wc.lpfnWndProc = window_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kMainWindowClass;
    RegisterClassExW(&wc);
}

// Without WS_VISIBLE the window starts hidden. window_proc already receives messages during this
// call, and the null last argument hands it no MainWindow.
HWND create_main_window(HINSTANCE inst) {
    return CreateWindowExW(0, kMainWindowClass, L"Tallowmere", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, inst, nullptr);
}

}  // namespace tallowmere
