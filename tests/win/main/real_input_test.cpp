// Alt+Enter through the real input path (SendInput -> the message loop ->
// TranslateMessage -> the window procedure -> DefWindowProcW). DefWindowProcW
// remembers a bare Alt press and enters menu mode (WM_SYSCOMMAND SC_KEYMENU,
// lParam 0) when Alt is released with no other key seen in between; the
// window must not end up there after Alt+Enter, nor beep through the
// mnemonic search for "\r" (SC_KEYMENU, lParam '\r'). A spy in front of the
// window procedure records SC_KEYMENU and drops it, so that a fault shows as
// a record instead of a modal loop.
// Thread: the test's main thread, which owns the window.
#include "window_fixture.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace tallowmere::test {
namespace {

using namespace std::chrono_literals;

WNDPROC g_proc = nullptr;
bool g_swallow_alt_enter = false;  // the fault, to prove the rig sees it
std::vector<LPARAM> g_keymenu;
int g_rbutton_up = 0;
int g_context_menu = 0;
int g_mouse_moves = 0;
int g_set_cursor = 0;

LRESULT CALLBACK spy(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_RBUTTONUP) ++g_rbutton_up;
    if (msg == WM_MOUSEMOVE) ++g_mouse_moves;
    if (msg == WM_SETCURSOR) ++g_set_cursor;
    if (msg == WM_CONTEXTMENU) ++g_context_menu;
    if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) {
        g_keymenu.push_back(lp);
        return 0;
    }
    // A handler that takes Alt+Enter for itself entirely: DefWindowProcW sees
    // none of its messages. (Under Wine 8 swallowing the key-down alone is not
    // enough to show the fault: the key-up and WM_SYSCHAR that follow also
    // clear DefWindowProcW's Alt state; see docs/wine-notes.md.)
    if (g_swallow_alt_enter && (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR) && wp == VK_RETURN) {
        if (msg == WM_SYSKEYDOWN) CallWindowProcW(g_proc, h, WM_KEYDOWN, VK_F11, 1);
        return 0;
    }
    return CallWindowProcW(g_proc, h, msg, wp, lp);
}

INPUT key_input(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

void pump_for(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        pump();
        Sleep(5);
    }
}

class RealInputTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        g_keymenu.clear();
        g_rbutton_up = g_context_menu = 0;
        g_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&spy)));
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        pump_for(50);
    }
    void TearDown() override {
        g_swallow_alt_enter = false;
        WindowTest::TearDown();
    }

    void alt_enter() {
        INPUT in[] = {key_input(VK_MENU, false), key_input(VK_RETURN, false), key_input(VK_RETURN, true),
                      key_input(VK_MENU, true)};
        ASSERT_EQ(SendInput(4, in, sizeof(INPUT)), 4u);
        pump_for(150);
    }
    void press(WORD vk) {
        INPUT in[] = {key_input(vk, false), key_input(vk, true)};
        ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
        pump_for(100);
    }
    bool menu_mode_requested() const {
        for (LPARAM lp : g_keymenu)
            if (lp == 0) return true;
        return false;
    }
};

TEST_F(RealInputTest, TogglesFullScreenAndLeavesNoMenuMode) {
    ASSERT_EQ(GetForegroundWindow(), hwnd) << "input cannot reach the window";
    alt_enter();
    EXPECT_TRUE(fullscreen());
    EXPECT_EQ(style_of(hwnd), 0x90000000u);
    EXPECT_TRUE(g_keymenu.empty()) << "SC_KEYMENU lParam " << (g_keymenu.empty() ? 0 : g_keymenu[0]);
    // A following key still reaches the window.
    press(VK_F11);
    EXPECT_FALSE(fullscreen());
    alt_enter();
    EXPECT_TRUE(fullscreen());
    alt_enter();
    EXPECT_FALSE(fullscreen());
    EXPECT_TRUE(g_keymenu.empty());
}

TEST_F(RealInputTest, AltEscapeLeavesFullScreenWithoutMenuMode) {
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    alt_enter();
    ASSERT_TRUE(fullscreen());
    INPUT in[] = {key_input(VK_MENU, false), key_input(VK_ESCAPE, false), key_input(VK_ESCAPE, true),
                  key_input(VK_MENU, true)};
    ASSERT_EQ(SendInput(4, in, sizeof(INPUT)), 4u);
    pump_for(150);
    EXPECT_FALSE(fullscreen());
    EXPECT_TRUE(g_keymenu.empty());
    press(VK_F11);
    EXPECT_TRUE(fullscreen());
}

// The client area's right-button release opens the menu itself; it must not
// reach DefWindowProcW, which would send WM_CONTEXTMENU and open it twice.
TEST_F(RealInputTest, RightClickReachesTheWindowOnce) {
    const RECT r = client_rect_on_screen(hwnd);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    pump_for(50);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    MenuCloser closer;
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    pump_for(150);
    EXPECT_EQ(g_rbutton_up, 1);
    EXPECT_EQ(g_context_menu, 0);
    EXPECT_EQ(closer.menus_seen(), 1);
}

// The tick hides the pointer by setting it to where it is; the messages that
// this produces must not count as the user moving the mouse.
TEST_F(RealInputTest, PointerStaysHiddenAfterTheTickRepositionsIt) {
    key(VK_F11);
    ASSERT_TRUE(fullscreen());
    SetCursorPos(400, 300);
    pump_for(100);
    SetCursorPos(401, 300);  // a real movement
    pump_for(100);
    ASSERT_FALSE(w->cursor_hidden);
    g_mouse_moves = g_set_cursor = 0;
    on_tick(*w, Clock::now() + 3s);
    ASSERT_TRUE(w->cursor_hidden);
    pump_for(150);
    std::printf("after the tick: %d WM_MOUSEMOVE, %d WM_SETCURSOR\n", g_mouse_moves, g_set_cursor);
    EXPECT_GE(g_set_cursor, 1) << "the system did not ask for the cursor again";
    EXPECT_TRUE(w->cursor_hidden);
    SetCursorPos(405, 300);
    pump_for(100);
    EXPECT_FALSE(w->cursor_hidden);
}

TEST_F(RealInputTest, AltAloneStillOpensTheSystemMenuMode) {
    // The default behaviour for a bare Alt tap stays: that is how keyboard
    // users reach the system menu.
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    press(VK_MENU);
    EXPECT_TRUE(menu_mode_requested());
}

TEST_F(RealInputTest, SwallowingTheKeyWouldLeaveMenuMode) {
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    g_swallow_alt_enter = true;
    alt_enter();
    EXPECT_TRUE(fullscreen());
    EXPECT_TRUE(menu_mode_requested()) << "the rig no longer shows the fault the window procedure avoids";
}

}  // namespace
}  // namespace tallowmere::test
