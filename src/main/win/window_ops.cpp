// Window-thread operations (main thread only).
#include "main/win/window_ops.h"

#include <algorithm>

#include "main/win/settings_file.h"

namespace tallowmere {

void update_client_size(MainWindow& w) {
    RECT r{};
    GetClientRect(w.hwnd, &r);
    w.shared->dpi.store(std::max<UINT>(GetDpiForWindow(w.hwnd), 96), std::memory_order_relaxed);
    {
        std::lock_guard g(w.shared->client_lock);
        w.shared->client_width = static_cast<std::uint32_t>(std::max<LONG>(1, r.right - r.left));
        w.shared->client_height = static_cast<std::uint32_t>(std::max<LONG>(1, r.bottom - r.top));
    }
    w.shared->wake();
}

double query_refresh_rate(HWND hwnd) {
    HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXW mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(mon, &mi)) return 60.0;
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    if (!EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &dm) || dm.dmDisplayFrequency < 2) return 60.0;
    return static_cast<double>(dm.dmDisplayFrequency);
}

void refresh_rate_into_shared(MainWindow& w) {
    const double hz = query_refresh_rate(w.hwnd);
    std::lock_guard g(w.shared->lock);
    w.shared->refresh_hz = hz;
}

void load_window_icons(HWND hwnd, UINT dpi) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    const int big = GetSystemMetricsForDpi(SM_CXICON, dpi);
    const int small = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    auto load = [&](int size) {
        return static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    };
    if (HICON old = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(load(big)))))
        DestroyIcon(old);
    if (HICON old = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(load(small)))))
        DestroyIcon(old);
}

void startup_placement(MainWindow&) {}

void take_placement(MainWindow& w) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(w.hwnd, &wp)) return;
    const RECT& r = wp.rcNormalPosition;
    w.settings.window = WindowRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void set_fullscreen(MainWindow&, bool) {}
void toggle_frame(MainWindow&) {}
void toggle_topmost(MainWindow&) {}

void apply_picture_settings(MainWindow& w) {
    const DeviceSettings p = w.device_key ? profile_for(w.settings, *w.device_key) : DeviceSettings{};
    {
        std::lock_guard g(w.shared->lock);
        auto& o = w.shared->options;
        o.sharp = w.settings.sharp;
        o.range = static_cast<std::uint8_t>(p.range);
        o.matrix = static_cast<std::uint8_t>(p.matrix);
        o.hdr = static_cast<std::uint8_t>(p.hdr);
        o.deinterlace = static_cast<std::uint8_t>(p.deinterlace);
        o.aspect = static_cast<std::uint8_t>(p.aspect);
    }
    w.shared->wake();
}

void on_tick(MainWindow& w) {
    ++w.tick;
    if (w.dirty_since && Clock::now() - *w.dirty_since > std::chrono::seconds(2)) {
        w.dirty_since.reset();
        take_placement(w);
        save_settings(w.settings);
    }
}

void close_window(MainWindow& w) {
    take_placement(w);
    save_settings(w.settings);
    ShowWindow(w.hwnd, SW_HIDE);
    w.shared->quit.store(true, std::memory_order_release);
    w.shared->wake();
    if (w.capture) {
        w.capture->stop();
        w.capture.reset();
    }
    if (w.audio) {
        w.audio->stop();
        w.audio.reset();
    }
    // The render thread normally posts WM_APP_DESTROY after its last Present.
    // If it has already ended (a failure inside it), nobody would: destroy here.
    if (!w.render || !w.render->running()) DestroyWindow(w.hwnd);
}

}  // namespace tallowmere
