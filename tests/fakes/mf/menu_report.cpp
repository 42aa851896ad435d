// The menu reporter: tells the end-to-end tests what the program's open popup
// menus hold, so that they can choose menu items by their labels.
//
// Why in here: under Wine (8 and 10 alike) another process cannot read a
// menu. A test program given the popup window's MN_GETHMENU answer gets
// IsMenu 0 and GetMenuItemCount -1: menu handles are the owning process's
// own. This DLL is loaded into the program (it is the virtual card), so a
// thread of its own can read them, and nothing of it is in the shipped
// program.
//
// Protocol: with TM_MENU_REPORT naming a folder (Unix or Windows path), the
// reporter thread looks for the file "request" there every 10 ms. It holds a
// number N; the thread removes it and writes "reply-N.json" (written as
// "reply.tmp", then renamed, so a reader never sees half a reply):
//   {"pid": P, "foreground": 0|1 (the foreground window is this process's),
//    "cursor": "shown"|"hidden"|"unknown", "foreground_title": "...",
//    "foreground_class": "...", "focus_class": "..." (of the focus window of
//    the foreground thread, any process),
//    "popups": [{"hwnd": H, "menu": M, "rect": [l, t, r, b],
//                "items": [{"pos": i, "text": "...", "id": n, "separator": b,
//                           "checked": b, "grayed": b, "hilite": b,
//                           "submenu": M2 or 0, "rect": [l, t, r, b]}, ...]}, ...]}
// The popups are the process's visible windows of class "#32768" in
// EnumWindows order (top of the z-order first); "submenu" is the HMENU an item
// opens, so a reader can tell which open popup is whose child. Rectangles are
// screen coordinates (GetMenuItemRect).
//
// Thread: the reporter's own. It only reads window and menu state, through
// user32 calls that are safe from any thread of the process; the one message
// it sends (MN_GETHMENU) goes to the menu loop of the program's UI thread with
// a timeout, so a busy or ending program never blocks it for long.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "virtual_card.h"

namespace tallowmere::vcard {

namespace {

constexpr UINT kGetHMenu = 0x01E1;  // MN_GETHMENU

std::wstring g_folder;  // set before the thread starts, read only by it

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

void append_rect(std::string& out, const RECT& r) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right, r.bottom);
    out += buf;
}

std::string handle_text(const void* h) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
    return buf;
}

BOOL CALLBACK collect_popup(HWND hwnd, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
    wchar_t cls[16] = {};
    if (GetClassNameW(hwnd, cls, static_cast<int>(std::size(cls))) == 0 || std::wstring_view(cls) != L"#32768")
        return TRUE;
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

void append_item(std::string& out, HWND popup, HMENU menu, int pos) {
    wchar_t text[512] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_ID;
    mii.dwTypeData = text;
    mii.cch = static_cast<UINT>(std::size(text) - 1);
    const bool ok = GetMenuItemInfoW(menu, static_cast<UINT>(pos), TRUE, &mii) != FALSE;
    RECT r{};
    GetMenuItemRect(popup, menu, static_cast<UINT>(pos), &r);
    char buf[64];
    std::snprintf(buf, sizeof buf, "{\"pos\": %d, \"id\": %u, \"text\": ", pos, ok ? mii.wID : 0u);
    out += buf;
    append_json_string(out, ok ? narrow(text) : std::string());
    auto flag = [&](const char* name, bool v) {
        out += ", \"";
        out += name;
        out += v ? "\": true" : "\": false";
    };
    flag("separator", ok && (mii.fType & MFT_SEPARATOR));
    flag("checked", ok && (mii.fState & MFS_CHECKED));
    flag("grayed", ok && (mii.fState & MFS_GRAYED));
    flag("hilite", ok && (mii.fState & MFS_HILITE));
    out += ", \"submenu\": " + handle_text(ok ? mii.hSubMenu : nullptr) + ", \"rect\": ";
    append_rect(out, r);
    out += '}';
}

std::string report() {
    std::vector<HWND> popups;
    EnumWindows(collect_popup, reinterpret_cast<LPARAM>(&popups));
    CURSORINFO ci{};
    ci.cbSize = sizeof ci;
    const bool have_cursor = GetCursorInfo(&ci) != FALSE;
    // The foreground window may be another process's (Wine's explorer
    // showing a folder): its title and class are readable from here, and the
    // focus window of its thread too (GetGUIThreadInfo with thread 0).
    const HWND fg = GetForegroundWindow();
    DWORD fg_pid = 0;
    wchar_t fg_title[256] = {}, fg_class[64] = {}, focus_class[64] = {};
    if (fg) {
        GetWindowThreadProcessId(fg, &fg_pid);
        GetWindowTextW(fg, fg_title, static_cast<int>(std::size(fg_title)));
        GetClassNameW(fg, fg_class, static_cast<int>(std::size(fg_class)));
    }
    GUITHREADINFO gi{};
    gi.cbSize = sizeof gi;
    if (GetGUIThreadInfo(0, &gi) && gi.hwndFocus)
        GetClassNameW(gi.hwndFocus, focus_class, static_cast<int>(std::size(focus_class)));
    std::string out = "{\"pid\": " + std::to_string(GetCurrentProcessId()) +
                      ", \"foreground\": " + (fg_pid == GetCurrentProcessId() ? "1" : "0") + ", \"cursor\": \"" +
                      (!have_cursor                                ? "unknown"
                       : ci.hCursor && (ci.flags & CURSOR_SHOWING) ? "shown"
                                                                   : "hidden") +
                      "\", \"foreground_title\": ";
    append_json_string(out, narrow(fg_title));
    out += ", \"foreground_class\": ";
    append_json_string(out, narrow(fg_class));
    out += ", \"focus_class\": ";
    append_json_string(out, narrow(focus_class));
    out += ", \"popups\": [";
    bool first = true;
    for (const HWND popup : popups) {
        DWORD_PTR answer = 0;
        HMENU menu = nullptr;
        if (SendMessageTimeoutW(popup, kGetHMenu, 0, 0, SMTO_ABORTIFHUNG, 500, &answer))
            menu = reinterpret_cast<HMENU>(answer);
        if (!menu || !IsMenu(menu)) continue;  // closing, or not yet tracking
        const int count = GetMenuItemCount(menu);
        RECT wr{};
        GetWindowRect(popup, &wr);
        if (!first) out += ", ";
        first = false;
        out += "{\"hwnd\": " + handle_text(popup) + ", \"menu\": " + handle_text(menu) + ", \"rect\": ";
        append_rect(out, wr);
        out += ", \"items\": [";
        for (int i = 0; i < count; ++i) {
            if (i) out += ", ";
            append_item(out, popup, menu, i);
        }
        out += "]}";
    }
    out += "]}\n";
    return out;
}

bool write_reply(const std::wstring& name, const std::string& text) {
    const std::wstring tmp = g_folder + L"\\reply.tmp";
    HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) && wrote == text.size();
    CloseHandle(f);
    return ok && MoveFileExW(tmp.c_str(), (g_folder + L"\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING);
}

DWORD WINAPI reporter(void*) {
    const std::wstring request = g_folder + L"\\request";
    for (;;) {
        Sleep(10);
        HANDLE f = CreateFileW(request.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        char buf[32] = {};
        DWORD got = 0;
        ReadFile(f, buf, sizeof buf - 1, &got, nullptr);
        CloseHandle(f);
        DeleteFileW(request.c_str());
        const unsigned long seq = std::strtoul(buf, nullptr, 10);
        write_reply(L"reply-" + std::to_wstring(seq) + L".json", report());
    }
}

}  // namespace

void start_menu_reporter() noexcept {
    wchar_t folder[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"TM_MENU_REPORT", folder, static_cast<DWORD>(std::size(folder)));
    if (n == 0 || n >= std::size(folder)) return;
    g_folder = windows_path(std::wstring_view(folder, n));
    if (g_folder.empty()) return;
    // Started from DllMain: the thread runs once the loader lock is free, and
    // nothing here waits for it.
    if (HANDLE t = CreateThread(nullptr, 0, reporter, nullptr, 0, nullptr)) CloseHandle(t);
}

}  // namespace tallowmere::vcard

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        tallowmere::vcard::start_menu_reporter();
    }
    return TRUE;
}
