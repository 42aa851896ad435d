// Test tool for the end-to-end scripts: prints what Windows knows about the
// program's main window, one "key value" pair a line, so that a shell script
// can check geometry, styles, title, menu mode and the pointer.
// Then one "monitor" line per monitor, as Windows (here: Wine) lists them:
// device name, rectangle, work area, refresh rate, primary flag, and whether
// the window is on it. Exit status 1 when there is no such window (the
// monitor lines come all the same).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

struct MonitorWalk {
    HMONITOR window_monitor;
};

BOOL CALLBACK print_monitor(HMONITOR m, HDC, LPRECT, LPARAM data) {
    const auto* walk = reinterpret_cast<const MonitorWalk*>(data);
    MONITORINFOEXW mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(m, &mi)) return TRUE;
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    const DWORD hz = EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &dm) ? dm.dmDisplayFrequency : 0;
    const RECT& r = mi.rcMonitor;
    const RECT& w = mi.rcWork;
    std::printf("monitor %s %ld %ld %ld %ld work %ld %ld %ld %ld hz %lu primary %d window %d\n",
                utf8(mi.szDevice).c_str(), r.left, r.top, r.right, r.bottom, w.left, w.top, w.right, w.bottom,
                static_cast<unsigned long>(hz), (mi.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0,
                m == walk->window_monitor ? 1 : 0);
    return TRUE;
}

void print_monitors(HWND h) {
    MonitorWalk walk{h ? MonitorFromWindow(h, MONITOR_DEFAULTTONULL) : nullptr};
    EnumDisplayMonitors(nullptr, nullptr, print_monitor, reinterpret_cast<LPARAM>(&walk));
}

}  // namespace

int main() {
    HWND h = FindWindowW(L"CaptureVorschauFenster", nullptr);
    if (!h) {
        std::printf("found 0\n");
        print_monitors(nullptr);
        return 1;
    }
    RECT r{}, c{};
    GetWindowRect(h, &r);
    GetClientRect(h, &c);
    wchar_t title[512] = {};
    GetWindowTextW(h, title, 512);
    const DWORD tid = GetWindowThreadProcessId(h, nullptr);
    GUITHREADINFO gi{};
    gi.cbSize = sizeof gi;
    const bool have_gui = GetGUIThreadInfo(tid, &gi) != FALSE;
    CURSORINFO ci{};
    ci.cbSize = sizeof ci;
    const bool have_cursor = GetCursorInfo(&ci) != FALSE;
    std::printf("found 1\n");
    std::printf("rect %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    std::printf("client %ld %ld\n", c.right, c.bottom);
    std::printf("style 0x%08lx\n", static_cast<unsigned long>(GetWindowLongW(h, GWL_STYLE)) & ~0x04000000UL);
    std::printf("exstyle 0x%08lx\n", static_cast<unsigned long>(GetWindowLongW(h, GWL_EXSTYLE)));
    std::printf("visible %d\n", IsWindowVisible(h) ? 1 : 0);
    std::printf("zoomed %d\n", IsZoomed(h) ? 1 : 0);
    std::printf("foreground %d\n", GetForegroundWindow() == h ? 1 : 0);
    std::printf("menumode %d\n",
                have_gui && (gi.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)) ? 1 : 0);
    // The pointer of the foreground thread: no cursor set, or hidden.
    std::printf("cursor %s\n", !have_cursor                                ? "unknown"
                               : ci.hCursor && (ci.flags & CURSOR_SHOWING) ? "shown"
                                                                           : "hidden");
    std::printf("title %s\n", utf8(title).c_str());
    print_monitors(h);
    return 0;
}
