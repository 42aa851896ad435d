// The main window's class "CaptureVorschauFenster" and its creation.
//
// Thread: main thread (start-up, and the Windows-side tests).
#pragma once

#include <windows.h>

#include "main/win/main_window.h"

namespace tallowmere {

inline constexpr wchar_t kMainWindowClass[] = L"CaptureVorschauFenster";

// Redraw on both resizes, double-clicks, icon resource 1, arrow, black
// background, no menu. A failure shows up as a failed create_main_window.
void register_main_window_class(HINSTANCE inst);
// Title "Tallowmere", overlapped-window style, default position and size,
// not yet shown. Until a MainWindow is attached every message goes to the
// default handling. nullptr on failure (GetLastError() has the reason).
HWND create_main_window(HINSTANCE inst);
// Attaches the record as the window's user data; from then on the window
// procedure works on it.
inline void attach_main_window(MainWindow& w) {
    SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&w));
}

}  // namespace tallowmere
