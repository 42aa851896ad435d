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

#include <vector>

namespace tallowmere::test {
namespace {

WNDPROC g_proc = nullptr;
bool g_swallow_alt_enter = false;  // the fault, to prove the rig sees it
std::vector<LPARAM> g_keymenu;

LRESULT CALLBACK spy(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) {
        g_keymenu.push_back(lp);
        return 0;
    }
    // A handler that takes Alt+Enter for itself entirely: DefWindowProcW sees
    // none of its messages. (Under Wine 8 swallowing the key-down alone is not
    // enough to show the fault: the key-up and WM_SYSCHAR that follow also
    // clear DefWindowProcW's Alt state; see docs/wine-notes.md.)
    if (g_swallow_alt_enter && (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR) &&
        wp == VK_RETURN) {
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

class AltEnterTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        g_keymenu.clear();
        g_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&spy)));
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

TEST_F(AltEnterTest, TogglesFullScreenAndLeavesNoMenuMode) {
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

TEST_F(AltEnterTest, AltAloneStillOpensTheSystemMenuMode) {
    // The default behaviour for a bare Alt tap stays: that is how keyboard
    // users reach the system menu.
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    press(VK_MENU);
    EXPECT_TRUE(menu_mode_requested());
}

TEST_F(AltEnterTest, SwallowingTheKeyWouldLeaveMenuMode) {
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    g_swallow_alt_enter = true;
    alt_enter();
    EXPECT_TRUE(fullscreen());
    EXPECT_TRUE(menu_mode_requested()) << "the rig no longer shows the fault the window procedure avoids";
}

}  // namespace
}  // namespace tallowmere::test
