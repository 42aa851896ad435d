// Small helpers of the render tests under Wine: a test window whose
// procedure records the program's messages, message pumping with a
// deadline, and test frames.
//
// Thread: the test thread (it owns the windows it creates).
#pragma once

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/win/messages.h"
#include "capture/types.h"

namespace tallowmere::test {

struct Recorded {
    UINT msg;
    WPARAM wp;
};

inline std::vector<Recorded>& recorded_messages() {
    static std::vector<Recorded> v;
    return v;
}

inline LRESULT CALLBACK recording_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP_DESTROY || m == WM_APP_SCREENSHOT) {
        recorded_messages().push_back({m, w});
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// A top-level window with a client area of w x h.
inline HWND make_test_window(int w, int h, bool visible) {
    static const ATOM cls = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = recording_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"TallowmereRenderTest";
        return RegisterClassW(&wc);
    }();
    (void)cls;
    RECT r{0, 0, w, h};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowW(L"TallowmereRenderTest", L"render test", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd && visible) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
}

inline void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Pumps messages until `done` holds or `limit` has passed; returns done().
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        pump();
    }
    return true;
}

inline bool received(UINT msg, WPARAM wp) {
    for (const Recorded& r : recorded_messages())
        if (r.msg == msg && r.wp == wp) return true;
    return false;
}

inline std::int64_t qpc_now() {
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

// BT.709 limited code values of a colour given in 0..1 RGB, 8 bits.
struct Ycc {
    int y, cb, cr;
};
inline Ycc ycc709(double r, double g, double b, int bits = 8) {
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double Cb = (b - Y) / 1.8556, Cr = (r - Y) / 1.5748;
    const double s = bits == 10 ? 4.0 : 1.0;
    auto round = [](double v) { return static_cast<int>(std::lround(v)); };
    return {round((16 + 219 * Y) * s), round((128 + 224 * Cb) * s), round((128 + 224 * Cr) * s)};
}

// An NV12 frame of one flat colour.
inline Frame flat_nv12(std::uint32_t w, std::uint32_t h, Ycc c) {
    Frame f;
    f.width = w;
    f.height = h;
    f.format = PixelFormat::Nv12;
    const std::uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    f.pixels.assign(std::size_t{w} * h, static_cast<std::uint8_t>(c.y));
    for (std::uint32_t i = 0; i < cw * ch; ++i) {
        f.pixels.push_back(static_cast<std::uint8_t>(c.cb));
        f.pixels.push_back(static_cast<std::uint8_t>(c.cr));
    }
    return f;
}

// Runs `body` with the C runtime's stderr going to a file; returns the text
// written meanwhile (by any thread).
template <class F>
std::string capture_stderr(F body) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + L"tallowmere-test-stderr.txt";
    std::fflush(stderr);
    const int saved = _dup(2);
    const int file = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    _dup2(file, 2);
    body();
    std::fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
    _close(file);
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    in.close();
    DeleteFileW(path.c_str());
    return s.str();
}

}  // namespace tallowmere::test
