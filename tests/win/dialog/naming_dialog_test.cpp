// The card-naming dialog on a real main window under Wine. The dialog runs
// its own modal loop on the test's thread, so the test drives it from a
// thread timer that loop dispatches: each tick, once the dialog is up, runs
// the next step of a script (real keyboard input through SendInput, or
// messages to its controls) and checks what the dialog shows.
// Thread: the test's main thread, which owns both windows.
#include "win/main/window_fixture.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/win/utf.h"
#include "dialog/naming.h"
#include "dialog/win/naming_dialog.h"
#include "main/win/context_menu.h"

namespace tallowmere::test {
namespace {

constexpr std::string_view kLink = R"(\\?\USB#VID_1234&PID_5678#7&1f2e3d4c&0&0000#{e5323777}\global)";

using Step = std::function<void(HWND dialog)>;

struct Script {
    std::vector<Step> steps;
    std::size_t next = 0;
    int idle = 0;
    bool timed_out = false;
};
Script* g_script = nullptr;

void CALLBACK run_step(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_script) return;
    HWND dlg = FindWindowW(kNamingDialogClass, nullptr);
    if (!dlg || !IsWindowVisible(dlg)) return;
    if (g_script->next < g_script->steps.size()) {
        // Advance first: a step may run a nested loop that ticks again.
        Step& s = g_script->steps[g_script->next++];
        s(dlg);
        return;
    }
    // The script is over and the dialog is still up: close it, and fail.
    if (++g_script->idle > 100) {
        g_script->timed_out = true;
        PostMessageW(dlg, WM_CLOSE, 0, 0);
    }
}

std::wstring text_of(HWND h) {
    wchar_t buffer[512] = {};
    GetWindowTextW(h, buffer, static_cast<int>(std::size(buffer)));
    return buffer;
}

std::wstring class_of(HWND h) {
    wchar_t buffer[64] = {};
    GetClassNameW(h, buffer, static_cast<int>(std::size(buffer)));
    return buffer;
}

// The four controls in creation order: prompt, name field, OK, Cancel.
std::vector<HWND> controls(HWND dlg) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

RECT child_rect(HWND dlg, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void type_text(const std::wstring& text) {
    std::vector<INPUT> in;
    for (wchar_t ch : text) {
        for (bool up : {false, true}) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = ch;
            i.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0u);
            in.push_back(i);
        }
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT)), in.size());
}

void press(WORD vk) {
    INPUT in[2] = {};
    for (int k = 0; k < 2; ++k) {
        in[k].type = INPUT_KEYBOARD;
        in[k].ki.wVk = vk;
        in[k].ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in[k].ki.dwFlags = k ? KEYEVENTF_KEYUP : 0u;
    }
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
}

HWND field_of(HWND dlg) { return GetDlgItem(dlg, kNameFieldId); }

class NamingDialogTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        {
            std::lock_guard g(w->capture_shared->status_lock);
            w->capture_shared->status.device = std::make_pair(std::string("USB Video"), std::string(kLink));
        }
        on_tick(*w);  // the device becomes current, the title names it
        settle();
        SetForegroundWindow(hwnd);
    }

    // Runs the dialog for the card with the script; true when the script
    // closed it (not the time-out).
    bool run(std::vector<Step> steps) {
        Script s;
        s.steps = std::move(steps);
        g_script = &s;
        const UINT_PTR timer = SetTimer(nullptr, 0, 15, run_step);
        name_card(*w, "USB Video", kLink);
        KillTimer(nullptr, timer);
        g_script = nullptr;
        EXPECT_EQ(s.next, s.steps.size()) << "not every step ran";
        EXPECT_FALSE(s.timed_out) << "the dialog did not close";
        EXPECT_EQ(FindWindowW(kNamingDialogClass, nullptr), nullptr) << "the dialog is still there";
        EXPECT_TRUE(IsWindowEnabled(hwnd)) << "the main window stayed disabled";
        return !s.timed_out;
    }

    void name_the_card(const std::string& name) {
        DeviceSettings p = profile_for(w->settings, kLink);
        p.name = name;
        store_profile(w->settings, kLink, p);
        w->title.clear();
        on_tick(*w);
        settle();
    }

    std::optional<std::string> stored_name() { return profile_for(w->settings, kLink).name; }
};

// Client size and control rectangles (left, top, right, bottom) at the two
// DPIs the rig can give: 96, and 144 in a prefix with LogPixels 144
// (tests/e2e/dialog_dpi.sh runs this suite there).
struct Expected {
    LONG client_width, client_height;
    RECT rects[4];
};

bool expected_at(UINT dpi, Expected& e) {
    if (dpi == 96) {
        e = {440, 132, {{14, 12, 426, 48}, {14, 52, 426, 78}, {232, 92, 326, 120}, {332, 92, 426, 120}}};
        return true;
    }
    if (dpi == 144) {
        e = {660, 198, {{21, 18, 639, 72}, {21, 78, 639, 117}, {348, 138, 489, 180}, {498, 138, 639, 180}}};
        return true;
    }
    return false;
}

TEST_F(NamingDialogTest, WindowAndControlsAtTheWindowDpi) {
    set_english(false);
    name_the_card("Alt");
    const UINT dpi = GetDpiForWindow(hwnd);
    std::printf("naming dialog at %u DPI\n", dpi);
    Expected e{};
    ASSERT_TRUE(expected_at(dpi, e)) << "no table for " << dpi << " DPI";
    RECT main_rect = window_rect(hwnd);
    run({[&](HWND dlg) {
        EXPECT_EQ(class_of(dlg), L"EingabeFenster");
        EXPECT_EQ(text_of(dlg), L"Name für die Karte");
        EXPECT_EQ(GetWindow(dlg, GW_OWNER), hwnd);
        EXPECT_FALSE(IsWindowEnabled(hwnd));
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_STYLE));
        const DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_EXSTYLE));
        EXPECT_EQ(style & (WS_POPUPWINDOW | WS_DLGFRAME), static_cast<DWORD>(WS_POPUPWINDOW | WS_DLGFRAME));
        EXPECT_TRUE(ex & WS_EX_DLGMODALFRAME);

        RECT client{};
        GetClientRect(dlg, &client);
        EXPECT_EQ(client.right, e.client_width);
        EXPECT_EQ(client.bottom, e.client_height);
        // Centred over the main window, in its upper third.
        const RECT r = window_rect(dlg);
        const LONG dw = r.right - r.left, dh = r.bottom - r.top;
        EXPECT_EQ(r.left, main_rect.left + (main_rect.right - main_rect.left - dw) / 2);
        EXPECT_EQ(r.top, main_rect.top + (main_rect.bottom - main_rect.top - dh) / 3);
        RECT expected_outer{0, 0, e.client_width, e.client_height};
        AdjustWindowRectExForDpi(&expected_outer, WS_POPUPWINDOW | WS_DLGFRAME, FALSE, WS_EX_DLGMODALFRAME, dpi);
        EXPECT_EQ(dw, expected_outer.right - expected_outer.left);
        EXPECT_EQ(dh, expected_outer.bottom - expected_outer.top);

        const auto cs = controls(dlg);
        ASSERT_EQ(cs.size(), 4u);
        const wchar_t* classes[] = {L"Static", L"Edit", L"Button", L"Button"};
        const int ids[] = {-1, 100, IDOK, IDCANCEL};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(_wcsicmp(class_of(cs[i]).c_str(), classes[i]), 0) << class_of(cs[i]);
            EXPECT_TRUE(same(child_rect(dlg, cs[i]), e.rects[i])) << str(child_rect(dlg, cs[i]));
            EXPECT_EQ(GetDlgCtrlID(cs[i]), ids[i]);
            EXPECT_TRUE(IsWindowVisible(cs[i]));
        }
        EXPECT_EQ(text_of(cs[0]), L"Eigener Name für „USB Video“ (leer lassen = Name von Windows):");
        EXPECT_EQ(text_of(cs[1]), L"Alt");
        EXPECT_EQ(text_of(cs[2]), L"OK");
        EXPECT_EQ(text_of(cs[3]), L"Abbrechen");
        const auto style_of_control = [](HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); };
        // No WS_BORDER check: the edit control takes it out of its style and
        // draws the border itself (docs/wine-notes.md).
        EXPECT_TRUE(style_of_control(cs[1]) & WS_TABSTOP);
        EXPECT_TRUE(style_of_control(cs[1]) & ES_AUTOHSCROLL);
        EXPECT_EQ(style_of_control(cs[2]) & 0x0F, static_cast<DWORD>(BS_DEFPUSHBUTTON));
        EXPECT_TRUE(style_of_control(cs[2]) & WS_TABSTOP);
        EXPECT_EQ(style_of_control(cs[3]) & 0x0F, static_cast<DWORD>(BS_PUSHBUTTON));
        EXPECT_TRUE(style_of_control(cs[3]) & WS_TABSTOP);

        // The current name is selected and the field has the focus.
        DWORD from = 99, to = 99;
        SendMessageW(cs[1], EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, 0u);
        EXPECT_EQ(to, 3u);
        EXPECT_EQ(GetFocus(), cs[1]);

        // The message-box font for the DPI, on every control.
        NONCLIENTMETRICSW m{};
        m.cbSize = sizeof m;
        ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0, dpi));
        for (HWND ctl : cs) {
            HFONT f = reinterpret_cast<HFONT>(SendMessageW(ctl, WM_GETFONT, 0, 0));
            ASSERT_NE(f, nullptr);
            LOGFONTW lf{};
            GetObjectW(f, sizeof lf, &lf);
            EXPECT_STREQ(lf.lfFaceName, m.lfMessageFont.lfFaceName);
            EXPECT_EQ(lf.lfHeight, m.lfMessageFont.lfHeight);
        }
        PostMessageW(dlg, WM_CLOSE, 0, 0);
    }});
    EXPECT_EQ(stored_name(), "Alt");
    set_english(true);
}

TEST_F(NamingDialogTest, TypedNameIsTrimmedStoredAndShownInTheTitle) {
    EXPECT_EQ(text_of(hwnd), L"USB Video \u2013 Tallowmere");
    run({[](HWND) { type_text(L"  Konsole  "); }, [](HWND) { press(VK_RETURN); }});
    EXPECT_EQ(stored_name(), "Konsole");
    EXPECT_TRUE(w->dirty_since.has_value());
    EXPECT_EQ(text_of(hwnd), L"Konsole (USB Video) \u2013 Tallowmere");
    EXPECT_EQ(w->title, L"Konsole (USB Video) \u2013 Tallowmere");
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    {
        std::lock_guard g(w->shared->lock);
        EXPECT_EQ(w->shared->device_name, "Konsole (USB Video)");
    }
    // The menu's device list shows the same name.
    EXPECT_EQ(display_name(w->settings, kLink, "USB Video"), "Konsole (USB Video)");
}

TEST_F(NamingDialogTest, EscapeCancelAndTheCloseBoxChangeNothing) {
    name_the_card("Alt");
    const Settings before = w->settings;
    struct Way {
        const char* name;
        Step close;
    };
    const Way ways[] = {
        {"Escape", [](HWND) { press(VK_ESCAPE); }},
        {"Cancel button", [](HWND dlg) { SendMessageW(GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0); }},
        {"close box", [](HWND dlg) { PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4", [](HWND dlg) { PostMessageW(dlg, WM_CLOSE, 0, 0); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        run({[](HWND dlg) { SetWindowTextW(field_of(dlg), L"Neu"); }, way.close});
        EXPECT_EQ(w->settings, before);
        EXPECT_FALSE(w->dirty_since.has_value());
        EXPECT_EQ(text_of(hwnd), L"Alt (USB Video) \u2013 Tallowmere");
    }
}

TEST_F(NamingDialogTest, OkButtonAndEmptyField) {
    name_the_card("Alt");
    // The OK button (not Enter), with a field emptied down to blanks: the
    // name goes, and with nothing else in it the profile too.
    run({[](HWND dlg) { SetWindowTextW(field_of(dlg), L" \u3000 "); },
         [](HWND dlg) { SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0); }});
    EXPECT_FALSE(stored_name().has_value());
    EXPECT_TRUE(w->settings.devices.empty());
    EXPECT_EQ(text_of(hwnd), L"USB Video \u2013 Tallowmere");

    // A profile that carries more keeps it.
    DeviceSettings p;
    p.name = "Alt";
    p.range = RangeChoice::Full;
    store_profile(w->settings, kLink, p);
    run({[](HWND dlg) { SetWindowTextW(field_of(dlg), L""); }, [](HWND) { press(VK_RETURN); }});
    ASSERT_EQ(w->settings.devices.size(), 1u);
    EXPECT_FALSE(stored_name().has_value());
    EXPECT_EQ(profile_for(w->settings, kLink).range, RangeChoice::Full);
}

TEST_F(NamingDialogTest, LongNamesKeepTheirFirst60Characters) {
    std::wstring eighty;
    for (int i = 0; i < 80; ++i) eighty += static_cast<wchar_t>(L'a' + i % 26);
    run({[&](HWND dlg) { SetWindowTextW(field_of(dlg), eighty.c_str()); }, [](HWND) { press(VK_RETURN); }});
    EXPECT_EQ(stored_name(), utf8_lossy(eighty.substr(0, 60)));

    // Non-ASCII: 60 scalar values, not 60 bytes or UTF-16 units; a game
    // controller is one scalar in two UTF-16 units.
    std::wstring wide;
    for (int i = 0; i < 40; ++i) wide += L"\u00E4\U0001F3AE";
    run({[&](HWND dlg) { SetWindowTextW(field_of(dlg), wide.c_str()); }, [](HWND) { press(VK_RETURN); }});
    std::string expected;
    for (int i = 0; i < 30; ++i) expected += "\u00E4\U0001F3AE";
    EXPECT_EQ(stored_name(), expected);
}

TEST_F(NamingDialogTest, UnpairedSurrogateBecomesReplacementCharacter) {
    const wchar_t broken[] = {L'X', 0xD800, L'Y', 0};
    run({[&](HWND dlg) { SetWindowTextW(field_of(dlg), broken); }, [](HWND) { press(VK_RETURN); }});
    EXPECT_EQ(stored_name(), "X\uFFFDY");
}

TEST_F(NamingDialogTest, TabMovesBetweenFieldAndButtons) {
    run({[](HWND) { press(VK_TAB); },
         [](HWND dlg) {
             EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
             press(VK_TAB);
         },
         [](HWND dlg) {
             EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDCANCEL));
             press(VK_TAB);
         },
         [](HWND dlg) {
             EXPECT_EQ(GetFocus(), field_of(dlg));
             press(VK_ESCAPE);
         }});
}

TEST_F(NamingDialogTest, MainWindowMessagesGoOnWhileOpen) {
    run({[&](HWND) { PostMessageW(hwnd, WM_APP_SCREENSHOT, 1, 0); },
         [&](HWND) {
             EXPECT_EQ(toast(), "Screenshot saved and copied");
             press(VK_ESCAPE);
         }});
}

TEST_F(NamingDialogTest, QuitWhileOpenStillEndsTheProgramLoop) {
    run({[](HWND dlg) { SetWindowTextW(field_of(dlg), L"Nie"); }, [](HWND) { PostQuitMessage(7); }});
    EXPECT_FALSE(stored_name().has_value());  // cancelled
    // The outer loop (the program's) still sees the quit, with its code. A
    // lost quit would block it: a later one with another code ends the wait.
    const UINT_PTR guard = SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); });
    MSG m;
    int loops = 0;
    BOOL got;
    while ((got = GetMessageW(&m, nullptr, 0, 0)) > 0 && ++loops < 1000) DispatchMessageW(&m);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    KillTimer(nullptr, guard);
}

TEST_F(NamingDialogTest, OwnerDestroyedWhileOpenEndsTheDialog) {
    // The main window destroyed under the dialog (the render thread's
    // WM_APP_DESTROY at close) takes the owned dialog with it.
    Script s;
    s.steps = {[&](HWND) { DestroyWindow(hwnd); }};
    g_script = &s;
    const UINT_PTR timer = SetTimer(nullptr, 0, 15, run_step);
    name_card(*w, "USB Video", kLink);
    KillTimer(nullptr, timer);
    g_script = nullptr;
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(FindWindowW(kNamingDialogClass, nullptr), nullptr);
    EXPECT_FALSE(stored_name().has_value());
}

}  // namespace
}  // namespace tallowmere::test
