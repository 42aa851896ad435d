// A real main window of class "CaptureVorschauFenster" with a MainWindow
// whose worker handles are absent, for driving the window procedure with
// SendMessage. Thread: the test's main thread, which owns the window.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/text.h"
#include "base/win/messages.h"
#include "main/win/main_window.h"
#include "main/win/window_class.h"
#include "main/win/window_ops.h"
#include "win/handle_copy.h"

namespace tallowmere::test {

// The settings file of these tests lives in a folder of their own.
inline void private_local_app_data() {
    struct Folder {
        std::filesystem::path dir;
        Folder() {
            wchar_t tmp[MAX_PATH];
            GetTempPathW(MAX_PATH, tmp);
            dir = std::filesystem::path(tmp) / (L"tm-window-test-" + std::to_wstring(GetCurrentProcessId()));
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            // _wputenv_s updates both the C runtime's copy and the process block.
            _wputenv_s(L"LOCALAPPDATA", dir.c_str());
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    static const Folder folder;
}

inline RECT window_rect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

inline RECT client_rect_on_screen(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline RECT monitor_rect(HWND h) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcMonitor;
}

inline RECT work_area(HWND h) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

inline bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string str(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// WS_CLIPSIBLINGS is forced onto every top-level window by the system.
inline DWORD style_of(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & ~static_cast<DWORD>(WS_CLIPSIBLINGS);
}

inline LPARAM key_lparam(bool alt, bool repeat = false) {
    LPARAM lp = 1;  // repeat count
    if (alt) lp |= LPARAM{1} << 29;
    if (repeat) lp |= LPARAM{1} << 30;
    return lp;
}

inline void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Opening the context menu runs TrackPopupMenu's modal loop, which waits for
// the user. While one of these lives, a thread timer (dispatched by that
// loop) closes every menu as soon as it is up and counts the menus it saw.
class MenuCloser {
public:
    MenuCloser() {
        seen_ = 0;
        open_ = false;
        timer_ = SetTimer(nullptr, 0, 10, &MenuCloser::tick);
    }
    ~MenuCloser() { KillTimer(nullptr, timer_); }
    MenuCloser(const MenuCloser&) = delete;
    MenuCloser& operator=(const MenuCloser&) = delete;
    int menus_seen() const { return seen_; }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        HWND menu = FindWindowW(L"#32768", nullptr);
        const bool up = menu && IsWindowVisible(menu);
        if (up && !open_) ++seen_;
        open_ = up;
        if (up) EndMenu();
    }
    static inline int seen_ = 0;
    static inline bool open_ = false;
    UINT_PTR timer_ = 0;
};

class WindowTest : public ::testing::Test {
protected:
    static constexpr RECT kStart{100, 80, 100 + 656, 80 + 399};

    void SetUp() override {
        private_local_app_data();
        set_english(true);
        HINSTANCE inst = GetModuleHandleW(nullptr);
        register_main_window_class(inst);
        wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        frame = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        hwnd = create_main_window(inst);
        ASSERT_NE(hwnd, nullptr);

        w = std::make_unique<MainWindow>();
        w->title = L"Tallowmere";
        w->last_mouse_move = Clock::now();
        w->shared = std::make_shared<SharedState>();
        w->shared->wake_event = wake;
        w->capture_shared = std::make_shared<CaptureShared>(test::handle_copy(frame));
        w->audio_shared = std::make_shared<AudioShared>(1.0f, false);
        w->hwnd = hwnd;
        attach_main_window(*w);

        SetWindowPos(hwnd, nullptr, kStart.left, kStart.top, kStart.right - kStart.left, kStart.bottom - kStart.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        pump();
        settle();
    }

    void TearDown() override {
        if (IsWindow(hwnd)) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            DestroyWindow(hwnd);
        }
        pump();
        MSG m;
        while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        w.reset();
        CloseHandle(wake);
        CloseHandle(frame);
    }

    // Forget what set-up changed: nothing dirty, no toast, no wake pending.
    void settle() {
        w->dirty_since.reset();
        {
            std::lock_guard g(w->shared->lock);
            w->shared->toast.reset();
        }
        ResetEvent(wake);
    }

    bool fullscreen() { return is_fullscreen(*w); }
    bool woken() { return WaitForSingleObject(wake, 0) == WAIT_OBJECT_0; }

    std::string toast() {
        std::lock_guard g(w->shared->lock);
        return w->shared->toast ? w->shared->toast->text : std::string("<none>");
    }

    LRESULT key(UINT vk, bool alt = false, bool repeat = false) {
        return SendMessageW(hwnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, key_lparam(alt, repeat));
    }

    void set_running_format(std::uint32_t width, std::uint32_t height) {
        std::lock_guard g(w->capture_shared->status_lock);
        NativeType t;
        t.width = width;
        t.height = height;
        w->capture_shared->status.chosen = t;
    }

    void set_aspect(AspectChoice a) {
        std::lock_guard g(w->shared->lock);
        w->shared->options.aspect = a;
    }

    HWND hwnd = nullptr;
    HANDLE wake = nullptr;
    HANDLE frame = nullptr;
    std::unique_ptr<MainWindow> w;
};

}  // namespace tallowmere::test
