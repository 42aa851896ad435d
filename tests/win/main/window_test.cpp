// The window procedure, the window modes and the tick, on a real window
// under Wine, driven with SendMessage. Thread: the test's main thread.
#include "window_fixture.h"

#include <chrono>

#include "base/channel.h"
#include "base/win/thread.h"
#include "main/win/settings_file.h"

namespace tallowmere::test {
namespace {

using namespace std::chrono_literals;

// WS_OVERLAPPEDWINDOW (0x00CF0000) plus WS_VISIBLE (0x10000000). style_of masks out
// WS_CLIPSIBLINGS, so the whole style word can be compared for equality.
constexpr DWORD kFramed = 0x10CF0000;
// WS_POPUP (0x80000000) plus WS_VISIBLE. With no caption or sizing frame bits left, the client
// area can fill the whole monitor.
constexpr DWORD kFullscreen = 0x90000000;

// Creates the window without calling attach_main_window, so the window procedure finds no
// MainWindow to work on. It has to cope with that, because messages already arrive while the
// window is being created.
TEST(WindowWithoutRecord, EverythingGoesToTheDefaultHandling) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    // SetUp registers the class again for each fixture test in the same process, so registration
    // has to tolerate a class that already exists.
    register_main_window_class(inst);
    HWND h = create_main_window(inst);
    ASSERT_NE(h, nullptr);
    // The default handling of WM_CLOSE destroys the window; ours would not.
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
}

// One raw message that toggles full screen. The test sends the identical message twice, so one
// entry covers both entering and leaving.
struct Trigger {
    const char* name;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// The Alt entries use WM_SYSKEYDOWN with bit 29 set, which is how Windows delivers a key while Alt
// is held. The double-click carries client coordinates, here a point inside the picture.
const Trigger kFullscreenTriggers[] = {
    {"F11", WM_KEYDOWN, VK_F11, key_lparam(false)},
    {"F", WM_KEYDOWN, 'F', key_lparam(false)},
    {"Alt+Enter", WM_SYSKEYDOWN, VK_RETURN, key_lparam(true)},
    {"Alt+F11", WM_SYSKEYDOWN, VK_F11, key_lparam(true)},
    {"double-click", WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20)},
};

// Every pass ends in the framed state it began in, so the next trigger starts from the same
// rectangle. A trigger that failed to leave full screen would make the following passes fail too.
TEST_F(WindowTest, EveryTriggerTogglesFullScreenAndBack) {
    const RECT before = window_rect(hwnd);
    for (const Trigger& t : kFullscreenTriggers) {
        SCOPED_TRACE(t.name);
        // Clears dirty_since left by the previous pass. Otherwise the check for a pending save
        // below would pass without this trigger having done anything.
        settle();
        SendMessageW(hwnd, t.msg, t.wp, t.lp);
        EXPECT_TRUE(fullscreen());
        EXPECT_TRUE(w->settings.fullscreen);
        EXPECT_EQ(style_of(hwnd), kFullscreen);
        EXPECT_TRUE(same(window_rect(hwnd), monitor_rect(hwnd))) << str(window_rect(hwnd));
        EXPECT_TRUE(w->dirty_since.has_value());
        // While full screen lasts, the record holds the placement to go back to. The flag must
        // drop again on leaving, or a later entry could work with an outdated rectangle.
        EXPECT_TRUE(w->placement_saved);
        // The size published to the other threads must follow the switch. A popup has no frame, so
        // client size and monitor size are equal, for example 1280 x 720.
        const auto [cw, ch] = w->shared->client_size();
        EXPECT_EQ(cw, static_cast<std::uint32_t>(monitor_rect(hwnd).right - monitor_rect(hwnd).left));
        EXPECT_EQ(ch, static_cast<std::uint32_t>(monitor_rect(hwnd).bottom - monitor_rect(hwnd).top));

        SendMessageW(hwnd, t.msg, t.wp, t.lp);
        EXPECT_FALSE(fullscreen());
        EXPECT_FALSE(w->settings.fullscreen);
        EXPECT_FALSE(w->placement_saved);
        EXPECT_EQ(style_of(hwnd), kFramed);
        EXPECT_TRUE(same(window_rect(hwnd), before)) << str(window_rect(hwnd));
        // Entering and leaving both produce size messages, and none of them may be taken for the
        // user maximizing the window.
        EXPECT_FALSE(w->settings.maximized);
    }
}

// Bit 30 of lParam marks a key that was already down. The handler does not filter on it, so one
// press and two repeats go on, off, on.
TEST_F(WindowTest, AutoRepeatTogglesWithEveryRepeat) {
    key(VK_F11);
    EXPECT_TRUE(fullscreen());
    key(VK_F11, false, true);
    EXPECT_FALSE(fullscreen());
    key(VK_F11, false, true);
    EXPECT_TRUE(fullscreen());
}

// Two states are stacked here: normal, then maximized, then full screen. Each has to come back in
// reverse order, so the normal rectangle must survive both changes.
TEST_F(WindowTest, FullScreenFromMaximizedReturnsMaximized) {
    ShowWindow(hwnd, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(hwnd));
    EXPECT_TRUE(w->settings.maximized);
    key(VK_F11);
    EXPECT_EQ(style_of(hwnd), kFullscreen);
    EXPECT_TRUE(w->settings.maximized) << "the transition itself must not touch `maximized`";
    key(VK_F11);
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_TRUE(w->settings.maximized);
    // A maximized window also carries WS_MAXIMIZE, so its style reads 0x11CF0000. Masking that bit
    // leaves the plain framed style to compare with.
    EXPECT_EQ(style_of(hwnd) & ~static_cast<DWORD>(WS_MAXIMIZE), kFramed);
    // Restoring gives the normal rectangle from before.
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_TRUE(same(window_rect(hwnd), kStart)) << str(window_rect(hwnd));
}

// Runs once with WM_KEYDOWN and once with WM_SYSKEYDOWN, since Escape has to work with Alt held as
// well. The first press in each pass comes outside full screen and must leave no trace, not even a
// pending save.
TEST_F(WindowTest, EscapeLeavesFullScreenOnlyWhenInIt) {
    const RECT before = window_rect(hwnd);
    for (bool alt : {false, true}) {
        settle();
        key(VK_ESCAPE, alt);
        EXPECT_FALSE(fullscreen());
        EXPECT_FALSE(w->dirty_since.has_value()) << "Escape outside full screen marks nothing";
        EXPECT_TRUE(same(window_rect(hwnd), before));
        EXPECT_EQ(style_of(hwnd), kFramed);
        key(VK_F11);
        ASSERT_TRUE(fullscreen());
        key(VK_ESCAPE, alt);
        EXPECT_FALSE(fullscreen());
        EXPECT_TRUE(same(window_rect(hwnd), before));
    }
}

TEST_F(WindowTest, KeysThatDoNothingOfTheirOwn) {
    const RECT before = window_rect(hwnd);
    struct Case {
        const char* name;
        UINT vk;
        bool alt;
    };
    const Case cases[] = {
        {"Enter", VK_RETURN, false}, {"Alt+F", 'F', true}, {"Alt+B", 'B', true}, {"Alt+M", 'M', true},
        {"Alt+S", 'S', true},        {"Alt+T", 'T', true}, {"Alt+I", 'I', true}, {"X", 'X', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        key(c.vk, c.alt);
        EXPECT_FALSE(fullscreen());
        EXPECT_FALSE(w->settings.borderless);
        EXPECT_FALSE(w->settings.topmost);
        EXPECT_FALSE(w->audio_shared->muted.load());
        EXPECT_FALSE(w->shared->screenshot_requested.load());
        EXPECT_FALSE(w->settings.info);
        EXPECT_FALSE(w->dirty_since.has_value());
        EXPECT_TRUE(same(window_rect(hwnd), before));
    }
}

// The picture must not jump on screen when the frame goes or returns. So the window shrinks to its
// old client rectangle, and later grows outwards from it by the frame widths.
TEST_F(WindowTest, FrameToggledTwiceKeepsTheClientAreaInPlace) {
    const RECT client = client_rect_on_screen(hwnd);
    key('B');
    EXPECT_TRUE(w->settings.borderless);
    EXPECT_TRUE(w->dirty_since.has_value());
    // Frameless: the old client area is now the whole window, and the client.
    EXPECT_TRUE(same(window_rect(hwnd), client)) << str(window_rect(hwnd)) << " vs " << str(client);
    EXPECT_TRUE(same(client_rect_on_screen(hwnd), client)) << str(client_rect_on_screen(hwnd));
    key('B');
    EXPECT_FALSE(w->settings.borderless);
    EXPECT_TRUE(same(client_rect_on_screen(hwnd), client)) << str(client_rect_on_screen(hwnd));
    // Adding the frame back around an unmoved client area must give exactly the starting
    // rectangle. An error of one pixel would add up with every toggle.
    EXPECT_TRUE(same(window_rect(hwnd), kStart)) << str(window_rect(hwnd));
}

// In full screen the key changes the setting but leaves the window covering the monitor. The frame
// style is chosen on leaving, from the setting as it is then, not from the style saved on entry.
TEST_F(WindowTest, FrameToggleInFullScreenShowsWhenItIsLeft) {
    key(VK_F11);
    key('B');
    EXPECT_TRUE(w->settings.borderless);
    EXPECT_TRUE(same(window_rect(hwnd), monitor_rect(hwnd)));
    key(VK_F11);
    const RECT win = window_rect(hwnd);
    EXPECT_TRUE(same(client_rect_on_screen(hwnd), win)) << "frameless after leaving full screen";
}

TEST_F(WindowTest, FramelessHitTestAndCaptionMouse) {
    key('B');
    const RECT r = window_rect(hwnd);
    struct Case {
        int x, y;
        LRESULT ht;
    };
    const Case cases[] = {
        {r.left + 2, r.top + 2, HTTOPLEFT},
        {r.left + 2, (r.top + r.bottom) / 2, HTLEFT},
        {r.left + 2, r.bottom - 2, HTBOTTOMLEFT},
        {(r.left + r.right) / 2, r.top + 2, HTTOP},
        {r.right - 2, r.top + 2, HTTOPRIGHT},
        {(r.left + r.right) / 2, (r.top + r.bottom) / 2, HTCAPTION},
        {r.right - 2, (r.top + r.bottom) / 2, HTRIGHT},
        {(r.left + r.right) / 2, r.bottom - 2, HTBOTTOM},
        {r.right - 2, r.bottom - 2, HTBOTTOMRIGHT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.ht) << c.x << "," << c.y;

    // Right button on the caption: down swallowed, up opens the menu (returns 0).
    {
        MenuCloser closer;
        EXPECT_EQ(SendMessageW(hwnd, WM_NCRBUTTONDOWN, HTCAPTION, MAKELPARAM(r.left + 50, r.top + 50)), 0);
        EXPECT_EQ(closer.menus_seen(), 0);
        EXPECT_EQ(SendMessageW(hwnd, WM_NCRBUTTONUP, HTCAPTION, MAKELPARAM(r.left + 50, r.top + 50)), 0);
        EXPECT_EQ(closer.menus_seen(), 1);
    }

    // Double-click on the frameless caption enters full screen (never leaves it).
    SendMessageW(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(r.left + 50, r.top + 50));
    EXPECT_TRUE(fullscreen());
    EXPECT_EQ(style_of(hwnd), kFullscreen);
    // In full screen the frameless handling is off: the default hit test.
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(640, 360)), HTCLIENT);
}

// Windows lets a maximized window with a sizing frame reach past the monitor edges by the width of
// that frame. The client area must be inset by the same amount, or the picture's edges would lie
// off screen.
TEST_F(WindowTest, FramelessMaximizedKeepsThePictureInsideTheScreen) {
    key('B');
    ShowWindow(hwnd, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(hwnd));
    const RECT wr = window_rect(hwnd), cr = client_rect_on_screen(hwnd);
    // The sizing border Windows draws is the sum of two metrics, the frame itself and the extra
    // padding. Both are asked for at 96 DPI, the scale this test assumes for the window.
    const int fx = GetSystemMetricsForDpi(SM_CXSIZEFRAME, 96) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, 96);
    // There is no vertical metric for the padding. SM_CXPADDEDBORDER serves both directions, so
    // the CX here is intended.
    const int fy = GetSystemMetricsForDpi(SM_CYSIZEFRAME, 96) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, 96);
    EXPECT_EQ(cr.left - wr.left, fx);
    EXPECT_EQ(wr.right - cr.right, fx);
    EXPECT_EQ(cr.top - wr.top, fy);
    EXPECT_EQ(wr.bottom - cr.bottom, fy);
    // The same corner point gives HTTOPLEFT in a normal frameless window. A maximized one has no
    // edges to drag, so even its corner counts as caption.
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(wr.left + 1, wr.top + 1)), HTCAPTION);
}

// The setting and the real extended style are checked side by side, since either could change
// without the other.
TEST_F(WindowTest, TopmostSetAndCleared) {
    key('T');
    EXPECT_TRUE(w->settings.topmost);
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(w->dirty_since.has_value());
    // Full screen keeps the window in the topmost band.
    key(VK_F11);
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    key(VK_F11);
    // Leaving full screen puts the old placement back, which must not take the window out of the
    // topmost band on the way.
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    key('T');
    EXPECT_FALSE(w->settings.topmost);
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(WindowTest, WheelAndArrowsChangeTheVolume) {
    struct Step {
        const char* name;
        UINT msg;
        WPARAM wp;
        float volume;
        const char* toast;
    };
    const Step steps[] = {
        {"wheel down", WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0.95f, "Volume 95 %"},
        {"wheel down x2", WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0.85f, "Volume 85 %"},
        {"Down", WM_KEYDOWN, VK_DOWN, 0.8f, "Volume 80 %"},
        {"Up", WM_KEYDOWN, VK_UP, 0.85f, "Volume 85 %"},
        {"Alt+Up", WM_SYSKEYDOWN, VK_UP, 0.9f, "Volume 90 %"},
        {"less than half a notch", WM_MOUSEWHEEL, MAKEWPARAM(0, 59), 0.9f, "Volume 90 %"},
        {"wheel up x3", WM_MOUSEWHEEL, MAKEWPARAM(0, 360), 1.0f, "Volume 100 %"},
        {"wheel up at the top", WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 1.0f, "Volume 100 %"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        settle();
        SendMessageW(hwnd, s.msg, s.wp,
                     s.msg == WM_MOUSEWHEEL ? MAKELPARAM(300, 300) : key_lparam(s.msg == WM_SYSKEYDOWN));
        EXPECT_FLOAT_EQ(w->audio_shared->volume.load(), s.volume);
        EXPECT_FLOAT_EQ(w->settings.volume, s.volume);
        EXPECT_EQ(toast(), s.toast);
        EXPECT_TRUE(w->dirty_since.has_value());
        EXPECT_TRUE(woken());
    }
}

// Mute is a separate flag, not a volume of zero. The volume therefore survives muting, and the
// toast after unmuting can name the old value.
TEST_F(WindowTest, MuteTogglesAndAVolumeChangeUnmutes) {
    key('M');
    EXPECT_TRUE(w->audio_shared->muted.load());
    EXPECT_TRUE(w->settings.muted);
    EXPECT_EQ(toast(), "Sound off");
    EXPECT_TRUE(w->dirty_since.has_value());
    key('M');
    EXPECT_FALSE(w->audio_shared->muted.load());
    EXPECT_EQ(toast(), "Volume 100 %");
    key('M');
    // Pressed while muted: the volume goes from 1.0 to 0.95 and the sound comes back on. Otherwise
    // the user would turn a knob and hear nothing.
    key(VK_DOWN);
    EXPECT_FALSE(w->audio_shared->muted.load());
    EXPECT_FALSE(w->settings.muted);
    EXPECT_EQ(toast(), "Volume 95 %");
}

TEST_F(WindowTest, GermanToasts) {
    // The language belongs to no window, so it applies to the whole process. The test switches
    // back at its end, and SetUp sets English for each fixture test as well.
    set_english(false);
    key('M');
    EXPECT_EQ(toast(), "Ton aus");
    // The volume is already at the top, so the key only lifts the mute and the toast reports an
    // unchanged 100 %.
    key(VK_UP);
    // The toast text is UTF-8, and the two escaped bytes are the single letter a-umlaut. The
    // escape stops before the r because that is no hex digit.
    EXPECT_EQ(toast(), "Lautst\xC3\xA4rke 100 %");
    SendMessageW(hwnd, WM_APP_SCREENSHOT, 1, 0);
    EXPECT_EQ(toast(), "Bildschirmfoto gespeichert und kopiert");
    SendMessageW(hwnd, WM_APP_SCREENSHOT, 0, 0);
    EXPECT_EQ(toast(), "Bildschirmfoto ging nicht");
    set_english(true);
}

TEST_F(WindowTest, ScreenshotResultToasts) {
    struct Case {
        WPARAM wp;
        const char* text;
    };
    for (const Case& c :
         {Case{1, "Screenshot saved and copied"}, Case{0, "Screenshot failed"}, Case{7, "Screenshot failed"}}) {
        settle();
        SendMessageW(hwnd, WM_APP_SCREENSHOT, c.wp, 0);
        EXPECT_EQ(toast(), c.text);
        EXPECT_TRUE(woken());
    }
}

TEST_F(WindowTest, InfoAndScreenshotKeys) {
    key('I');
    {
        // The options are shared state under this lock. The inner block gives it up before the
        // next key, whose handler runs on this same thread inside SendMessage.
        std::lock_guard g(w->shared->lock);
        EXPECT_TRUE(w->shared->options.info);
    }
    EXPECT_TRUE(w->settings.info);
    EXPECT_TRUE(woken());
    key('S');
    key('S');
    // Two presses before the renderer looks leave one request, because it is a flag and not a
    // counter. Exchange reads and clears it in one step.
    EXPECT_TRUE(w->shared->screenshot_requested.exchange(false));
    EXPECT_TRUE(woken());
}

TEST_F(WindowTest, MinMaxInfoAndPaintAndEraseBackground) {
    MINMAXINFO mmi{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // The smallest window the user can drag to is 240 x 135, which is itself 16:9.
    EXPECT_EQ(mmi.ptMinTrackSize.x, 240);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 135);
    // A result of 1 tells Windows that the background is dealt with. Erasing it would show as
    // flicker under the picture.
    EXPECT_EQ(SendMessageW(hwnd, WM_ERASEBKGND, 0, 0), 1);
    InvalidateRect(hwnd, nullptr, FALSE);
    // Sends WM_PAINT straight to the window procedure because the window was just invalidated. The
    // handler draws no picture of its own here but must wake the render thread.
    UpdateWindow(hwnd);
    EXPECT_TRUE(woken());
    // Windows keeps producing WM_PAINT for as long as an update region remains, so a handler that
    // did not validate would keep pump() from ever coming to an end.
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE)) << "painting validates the window";
}

TEST_F(WindowTest, MinimisingStoresNotMaximizedAndAOnePixelClient) {
    ShowWindow(hwnd, SW_MAXIMIZE);
    EXPECT_TRUE(w->settings.maximized);
    settle();
    // The window is still maximized at this moment. The stored value has to follow the state named
    // in the message, as a query of the window would say otherwise.
    SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);  // what minimising sends
    EXPECT_FALSE(w->settings.maximized);
    EXPECT_TRUE(w->dirty_since.has_value());
    ShowWindow(hwnd, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(hwnd));
    EXPECT_FALSE(w->settings.maximized);
    // A minimized window has no client area to speak of. The published size stops at one pixel
    // each way, so code that divides by it or makes buffers from it never meets a zero.
    EXPECT_EQ(w->shared->client_size(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
}

// The counterpart of the test above: the same message in full screen must not clear the flag,
// because there it describes the state to return to.
TEST_F(WindowTest, MinimisingInFullScreenLeavesMaximizedAlone) {
    w->settings.maximized = true;
    key(VK_F11);
    SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(w->settings.maximized);
}

TEST_F(WindowTest, AspectLockedSizing) {
    set_running_format(1920, 1080);
    const RECT wr = window_rect(hwnd);
    RECT cr{};
    GetClientRect(hwnd, &cr);
    // The frame's share of the window size. WM_SIZING works on the outer rectangle while the
    // aspect applies to the client, so the expected values add these amounts.
    const LONG fw = (wr.right - wr.left) - cr.right, fh = (wr.bottom - wr.top) - cr.bottom;

    // Dragging a side edge makes the width lead: a client 1600 wide at 16:9 needs 900 rows, so the
    // 500 passed in is overwritten.
    RECT r{0, 0, 1600 + fw, 500};
    EXPECT_EQ(SendMessageW(hwnd, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r)), TRUE);
    EXPECT_EQ(r.bottom, 900 + fh);
    // Dragging the bottom edge makes the height lead: 900 rows need a width of 1600, so the right
    // edge moves out from 100.
    r = {0, 0, 100, 900 + fh};
    SendMessageW(hwnd, WM_SIZING, WMSZ_BOTTOM, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.right, 1600 + fw);
    r = {0, 0, 1600 + fw, 2000};
    SendMessageW(hwnd, WM_SIZING, WMSZ_TOPLEFT, reinterpret_cast<LPARAM>(&r));
    // At a corner the width leads again, but the correction goes to the edge being dragged. The
    // bottom stays at 2000 and the top moves, or the window would slide away from its fixed
    // corner.
    EXPECT_EQ(r.top, 2000 - fh - 900);

    // These two choices fill any client shape without bars, so there is no ratio to hold. The
    // message is still answered with TRUE while the rectangle stays as it was.
    for (AspectChoice free : {AspectChoice::Stretch, AspectChoice::Fill}) {
        set_aspect(free);
        r = {0, 0, 1600 + fw, 500};
        EXPECT_EQ(SendMessageW(hwnd, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r)), TRUE);
        EXPECT_EQ(r.bottom, 500);
    }
    set_aspect(AspectChoice::Classic);
    r = {0, 0, 400 + fw, 500};
    SendMessageW(hwnd, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&r));
    // Classic locks to 4:3 whatever the running format is: a width of 400 gives a height of 300,
    // where 16:9 would give 225.
    EXPECT_EQ(r.bottom, 300 + fh);

    // No format in use: nothing to lock to.
    {
        std::lock_guard g(w->capture_shared->status_lock);
        w->capture_shared->status.chosen.reset();
    }
    r = {0, 0, 400 + fw, 500};
    EXPECT_EQ(SendMessageW(hwnd, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&r)), TRUE);
    EXPECT_EQ(r.bottom, 500);
}

// A client rectangle starts at 0,0, so its right and bottom are already width and height. This
// asks the window itself, unlike client_size() of the shared state, which is the published copy.
std::pair<LONG, LONG> client_size_of(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    return {r.right, r.bottom};
}

TEST_F(WindowTest, SizePresetsAndBlackBars) {
    // No running format: nothing happens.
    size_preset(*w, 0.5f);
    // Both functions need the format's size, so without a running format they must return with the
    // window untouched.
    remove_black_bars(*w);
    EXPECT_TRUE(same(window_rect(hwnd), kStart));

    set_running_format(1280, 720);
    // Half of 1280 x 720 is a client of 640 x 360. The frame comes on top of that, so the outer
    // window is larger.
    size_preset(*w, 0.5f);
    EXPECT_EQ(client_size_of(hwnd), (std::pair<LONG, LONG>{640, 360}));
    EXPECT_EQ(window_rect(hwnd).left, kStart.left) << "the top-left corner stays";
    EXPECT_EQ(window_rect(hwnd).top, kStart.top);

    // Double size does not fit the 1280 x 720 screen: the largest 16:9 client that does.
    size_preset(*w, 2.0f);
    // Taken after the resize. Twice the format would be 2560 x 1440, so the window has to shrink
    // and, if needed, move to stay inside the work area.
    const RECT work = work_area(hwnd), wr = window_rect(hwnd);
    const auto [cw, ch] = client_size_of(hwnd);
    EXPECT_LE(wr.right, work.right);
    EXPECT_LE(wr.bottom, work.bottom);
    EXPECT_GE(wr.left, work.left);
    EXPECT_GE(wr.top, work.top);
    // Whole pixels cannot hold 16:9 at every size, hence the small tolerance.
    EXPECT_NEAR(double(cw) / double(ch), 16.0 / 9.0, 0.01);
    // Touching a limit shows that the window is as large as it can be. The checks above would also
    // accept one that is far too small.
    EXPECT_TRUE(wr.bottom == work.bottom || wr.right == work.right);

    // Black bars: an 800 x 600 client for a 16:9 picture gets lower.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
    // Outer size minus client size gives the frame, whatever size the window ended up with. The
    // next call needs it to ask for an exact client of 800 x 600.
    const RECT f = window_rect(hwnd);
    RECT c{};
    GetClientRect(hwnd, &c);
    SetWindowPos(hwnd, nullptr, 50, 50, 800 + (f.right - f.left - c.right), 600 + (f.bottom - f.top - c.bottom),
                 SWP_NOZORDER);
    ASSERT_EQ(client_size_of(hwnd), (std::pair<LONG, LONG>{800, 600}));
    remove_black_bars(*w);
    // 800 wide at 16:9 is 450 high. The width stays and the surplus 150 rows, which had been bars,
    // go.
    EXPECT_EQ(client_size_of(hwnd), (std::pair<LONG, LONG>{800, 450}));
}

// Full screen was entered from a maximized window, so leaving it alone would end up maximized
// again. A preset must undo both states before its size can hold.
TEST_F(WindowTest, SizeClientLeavesFullScreenAndMaximized) {
    set_running_format(1280, 720);
    ShowWindow(hwnd, SW_MAXIMIZE);
    key(VK_F11);
    size_preset(*w, 0.5f);
    EXPECT_FALSE(fullscreen());
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_EQ(client_size_of(hwnd), (std::pair<LONG, LONG>{640, 360}));
    // The saved state must follow, or the next start would maximize the window despite the chosen
    // size.
    EXPECT_FALSE(w->settings.maximized);
}

TEST_F(WindowTest, DpiChangeMovesToTheSuggestedRectangle) {
    // Windows passes the new rectangle in lParam, already scaled for the new DPI. The handler
    // takes it as given, and scaling it once more would make the window grow with every change of
    // monitor.
    RECT suggested{200, 100, 200 + 900, 100 + 600};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_TRUE(same(window_rect(hwnd), suggested)) << str(window_rect(hwnd));
    // 144 is 150 % of the standard 96. The value is an atomic that other threads read, and the
    // wake makes them see it soon.
    EXPECT_EQ(w->shared->dpi.load(), 144u);
    EXPECT_TRUE(woken());
}

TEST_F(WindowTest, PlacementTakenIsTheOneBeforeFullScreen) {
    take_placement(*w);
    ASSERT_TRUE(w->settings.window);
    const WindowRect normal = *w->settings.window;
    key(VK_F11);
    // Emptied so that the check below can pass only if the second call wrote a placement of its
    // own.
    w->settings.window.reset();
    take_placement(*w);
    ASSERT_TRUE(w->settings.window);
    EXPECT_EQ(*w->settings.window, normal) << "not the monitor rectangle";
}

// WM_DISPLAYCHANGE over layouts given through the record's monitor_layout
// (the end-to-end tests change the rig's real monitors).
class DisplayChangeTest : public WindowTest {
protected:
    void layout(const std::vector<MonitorArea>& monitors) {
        w->monitor_layout = [monitors] { return monitors; };
    }
    void display_change() { SendMessageW(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 600)); }
};

TEST_F(DisplayChangeTest, FullScreenCoversTheMonitorItIsOnNowOrTheNearest) {
    struct Case {
        const char* name;
        std::vector<MonitorArea> monitors;
        RECT want;
    };
    const Case cases[] = {
        {"resolution lowered", {{{0, 0, 1024, 600}, {0, 0, 1024, 560}}}, {0, 0, 1024, 600}},
        {"its monitor unplugged", {{{2000, 0, 3920, 1080}, {2000, 0, 3920, 1040}}}, {2000, 0, 3920, 1080}},
        {"over two now: the one it overlaps most",
         {{{-1000, 0, 300, 720}, {-1000, 0, 300, 720}}, {{300, 0, 1900, 900}, {300, 0, 1900, 900}}},
         {300, 0, 1900, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Full screen entered from a maximized window.
        ShowWindow(hwnd, SW_MAXIMIZE);
        key(VK_F11);
        ASSERT_TRUE(fullscreen());
        settle();
        layout(c.monitors);
        display_change();
        EXPECT_TRUE(same(window_rect(hwnd), c.want)) << str(window_rect(hwnd));
        EXPECT_TRUE(fullscreen());
        EXPECT_EQ(style_of(hwnd), kFullscreen);
        EXPECT_TRUE(w->settings.maximized) << "a full-screen refit is no change of `maximized`";
        const auto [cw, ch] = w->shared->client_size();
        EXPECT_EQ(cw, static_cast<std::uint32_t>(c.want.right - c.want.left));
        EXPECT_EQ(ch, static_cast<std::uint32_t>(c.want.bottom - c.want.top));
        EXPECT_TRUE(woken());
        // Back to the rig's monitor for the next case; F11 then gives back
        // the maximized window, and restoring it the normal one from before.
        w->monitor_layout = nullptr;
        display_change();
        key(VK_F11);
        ASSERT_FALSE(fullscreen());
        EXPECT_TRUE(IsZoomed(hwnd));
        ShowWindow(hwnd, SW_RESTORE);
        EXPECT_TRUE(same(window_rect(hwnd), kStart)) << str(window_rect(hwnd));
    }
}

TEST_F(DisplayChangeTest, ANormalWindowNoMonitorShowsMovesIntoTheNearestWorkArea) {
    // kStart is (100, 80) 656 x 399.
    struct Case {
        const char* name;
        std::vector<MonitorArea> monitors;
        RECT want;
        bool moved;
    };
    const Case cases[] = {
        {"still shown", {{{0, 0, 1280, 720}, {0, 0, 1280, 720}}}, kStart, false},
        {"still shown in part", {{{700, 400, 1980, 1120}, {700, 400, 1980, 1120}}}, kStart, false},
        {"its monitor gone", {{{2000, 0, 3280, 720}, {2000, 30, 3280, 720}}}, {2000, 80, 2656, 479}, true},
        {"resolution lowered under it", {{{0, 0, 90, 400}, {0, 0, 90, 360}}}, {0, 0, 656, 399}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowPos(hwnd, nullptr, kStart.left, kStart.top, kStart.right - kStart.left, kStart.bottom - kStart.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        settle();
        layout(c.monitors);
        display_change();
        EXPECT_TRUE(same(window_rect(hwnd), c.want)) << str(window_rect(hwnd));
        EXPECT_EQ(w->dirty_since.has_value(), c.moved) << "a move is saved, nothing else is";
        EXPECT_EQ(style_of(hwnd), kFramed);
        EXPECT_TRUE(woken()) << "the refresh rate is new";
    }
}

TEST_F(DisplayChangeTest, ALayoutThatChangesWithoutTheMessageIsFollowedAsOne) {
    // Wine sends no WM_DISPLAYCHANGE for a monitor removed outside it; the
    // tick compares the layout with the one the window was last fitted to.
    const std::vector<MonitorArea> two = {{{0, 0, 1280, 720}, {0, 0, 1280, 720}},
                                          {{1280, 0, 2560, 720}, {1280, 0, 2560, 720}}};
    const std::vector<MonitorArea> left_only = {two[1]};
    layout(two);
    follow_display_changes(*w);  // the layout the window is on
    EXPECT_TRUE(same(window_rect(hwnd), kStart)) << "nothing changed: nothing moves";
    layout(left_only);
    follow_display_changes(*w);
    EXPECT_TRUE(same(window_rect(hwnd), {1280, 80, 1936, 479})) << str(window_rect(hwnd));
    EXPECT_TRUE(woken());
    const RECT moved = window_rect(hwnd);
    follow_display_changes(*w);  // the same layout again: handled once
    EXPECT_TRUE(same(window_rect(hwnd), moved));
}

TEST_F(DisplayChangeTest, MaximizedWindowsOnAMonitorAndMinimizedOnesAreLeftToTheSystem) {
    // The maximized window's centre lies on the listed monitor (the system
    // refitted it); a minimized window has no place to fit.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        int show;
        std::vector<MonitorArea> monitors;
    } cases[] = {
        {SW_MAXIMIZE, {{{0, 0, sw, sh}, {0, 0, sw, sh}}}},
        {SW_MINIMIZE, {{{5000, 0, 6280, 720}, {5000, 0, 6280, 720}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show == SW_MAXIMIZE ? "maximized" : "minimized");
        layout(c.monitors);
        ShowWindow(hwnd, c.show);
        const RECT before = window_rect(hwnd);
        display_change();
        EXPECT_TRUE(same(window_rect(hwnd), before)) << str(window_rect(hwnd));
        EXPECT_EQ(IsZoomed(hwnd) != FALSE, c.show == SW_MAXIMIZE);
        EXPECT_EQ(IsIconic(hwnd) != FALSE, c.show == SW_MINIMIZE);
        ShowWindow(hwnd, SW_RESTORE);
    }
}

TEST_F(DisplayChangeTest, TheSystemLayoutIsTheRigsOneMonitor) {
    const std::vector<MonitorArea> monitors = system_monitor_layout();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].monitor, (Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
    // Without a layout of its own the handler asks the system: nothing moves.
    display_change();
    EXPECT_TRUE(same(window_rect(hwnd), kStart)) << str(window_rect(hwnd));
    key(VK_F11);
    display_change();
    EXPECT_TRUE(same(window_rect(hwnd), monitor_rect(hwnd))) << str(window_rect(hwnd));
}

// Start-up placement: a saved window that checks out is restored; one that
// does not (monitor gone, title bar out of reach, too small) gives the default.
class StartupPlacementTest : public WindowTest {
protected:
    // Works out the expected start-up rectangle separately from the code under test: a 16:9 client
    // of at most 70 % of the work area, no wider than 1280, centred together with its frame.
    RECT default_rect() {
        const RECT work = work_area(hwnd);
        const LONG cw = std::min<LONG>((work.right - work.left) * 7 / 10, 1280);
        LONG ch = cw * 9 / 16, cw2 = cw;
        // Width leads unless the height gets too large. A 1280 x 720 work area gives 896 x 504,
        // exactly at the limit. With 680 rows the limit is 476, so the height leads and the width
        // becomes 846.
        if ((work.bottom - work.top) * 7 / 10 < ch) {
            ch = (work.bottom - work.top) * 7 / 10;
            cw2 = ch * 16 / 9;
        }
        RECT r{0, 0, cw2, ch};
        // Grows the client rectangle to the outer window at 96 DPI. The left and top become
        // negative, so only the differences are used afterwards.
        AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, 96);
        const LONG ow = r.right - r.left, oh = r.bottom - r.top;
        const LONG x = work.left + ((work.right - work.left) - ow) / 2;
        const LONG y = work.top + ((work.bottom - work.top) - oh) / 2;
        return {x, y, x + ow, y + oh};
    }
};

TEST_F(StartupPlacementTest, SavedOrDefault) {
    struct Case {
        const char* name;
        std::optional<WindowRect> saved;
        bool restored;
    };
    const RECT work = work_area(hwnd);
    const Case cases[] = {
        {"nothing saved", std::nullopt, false},
        {"a good rectangle", WindowRect{150, 120, 700, 400}, true},
        {"monitor gone", WindowRect{5000, 5000, 800, 600}, false},
        {"title row 40 px from the bottom", WindowRect{100, work.bottom - 40, 700, 400}, false},
        {"9 px above the top", WindowRect{100, work.top - 9, 700, 400}, false},
        {"8 px above the top", WindowRect{100, work.top - 8, 700, 400}, true},
        {"too narrow", WindowRect{100, 100, 199, 400}, false},
        {"too low", WindowRect{100, 100, 400, 119}, false},
        {"mostly off the left edge", WindowRect{-650, 100, 800, 400}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->settings.window = c.saved;
        SetWindowPos(hwnd, nullptr, 10, 10, 300, 200, SWP_NOZORDER);
        startup_placement(*w);
        const RECT got = window_rect(hwnd);
        if (c.restored) {
            const RECT want{c.saved->x, c.saved->y, c.saved->x + c.saved->width, c.saved->y + c.saved->height};
            EXPECT_TRUE(same(got, want)) << str(got);
        } else {
            EXPECT_TRUE(same(got, default_rect())) << str(got) << " want " << str(default_rect());
        }
    }
}

// The placement's own size messages (a hidden, normal window) reach the size
// handler; they must not overwrite the saved `maximized`, which the show step
// reads afterwards.
TEST_F(StartupPlacementTest, KeepsTheSavedMaximizedState) {
    struct Case {
        const char* name;
        std::optional<WindowRect> saved;
        bool borderless;
    };
    const Case cases[] = {
        {"saved rectangle", WindowRect{150, 120, 700, 400}, false},
        {"saved rectangle, frameless", WindowRect{150, 120, 700, 400}, true},
        {"default size", std::nullopt, false},
    };
    for (const Case& c : cases) {
        for (const bool maximized : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (maximized ? ", maximized" : ", normal"));
            ShowWindow(hwnd, SW_HIDE);  // as at start-up: created, never shown
            SetWindowPos(hwnd, nullptr, 10, 10, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
            w->settings.window = c.saved;
            w->settings.borderless = c.borderless;
            w->settings.maximized = maximized;
            startup_placement(*w);
            EXPECT_EQ(w->settings.maximized, maximized);
        }
    }
}

TEST_F(StartupPlacementTest, DefaultSizeFramelessHasNoFrame) {
    // Written straight to the settings, as a loaded file would do. The window still has its frame
    // until startup_placement applies the setting.
    w->settings.borderless = true;
    startup_placement(*w);
    const RECT work = work_area(hwnd);
    RECT c{};
    GetClientRect(hwnd, &c);
    const RECT wr = window_rect(hwnd);
    EXPECT_EQ(c.right, wr.right - wr.left) << "frameless from the start";
    // The same sums as in default_rect, but with no frame added: without one, the client size is
    // the window size.
    const LONG cw = std::min<LONG>((work.right - work.left) * 7 / 10, 1280);
    LONG ch = cw * 9 / 16, cw2 = cw;
    if ((work.bottom - work.top) * 7 / 10 < ch) {
        ch = (work.bottom - work.top) * 7 / 10;
        cw2 = ch * 16 / 9;
    }
    EXPECT_EQ(wr.right - wr.left, cw2);
    EXPECT_EQ(wr.bottom - wr.top, ch);
}

// ---- the tick

// Every save shows as a settings file that was not there before the tick
// (the test removes it after each one), so every save is counted, the
// second and later ones too. A burst of changes is saved once, between 2 and
// 2.25 s after its first change whatever the phase of the 250 ms timer, with
// the placement taken at that moment; a change after that save is saved
// again by the same rule; with nothing changed nothing more is written.
TEST_F(WindowTest, EachBurstOfChangesIsSavedOnceBetweenTwoAndTwoAndAQuarterSeconds) {
    const std::optional<std::wstring> file = settings_path();
    ASSERT_TRUE(file);
    constexpr LONG kMovedX = kStart.left + 40;
    for (auto phase : {0ms, 1ms, 120ms, 249ms}) {
        SCOPED_TRACE(phase.count());
        SetWindowPos(hwnd, nullptr, kStart.left, kStart.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        settle();
        DeleteFileW(file->c_str());
        struct Save {
            int burst;
            Clock::duration after_change;
            std::optional<int> x;
        };
        std::vector<Save> saves;
        int burst = 0;
        Clock::time_point changed{};
        // Ticks from `from` for `count` readings, each one checked for a save.
        auto ticks = [&](Clock::time_point from, int count) {
            for (int k = 0; k < count; ++k) {
                const auto now = from + phase + k * 250ms;
                on_tick(*w, now);
                if (GetFileAttributesW(file->c_str()) != INVALID_FILE_ATTRIBUTES) {
                    const Settings saved = load_settings();
                    saves.push_back(
                        {burst, now - changed, saved.window ? std::optional<int>(saved.window->x) : std::nullopt});
                    ASSERT_TRUE(DeleteFileW(file->c_str()));
                }
            }
        };

        // First burst: messages only, the window stays at kStart.
        burst = 1;
        for (int i = 0; i < 5; ++i) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(100 + i, 80));
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 360));
        ASSERT_TRUE(w->dirty_since);
        changed = *w->dirty_since;
        ticks(changed, 16);  // 4 s

        // Second burst: the window really moves, after the first save.
        burst = 2;
        SetWindowPos(hwnd, nullptr, kMovedX, kStart.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(kMovedX + 1, 80));
        ASSERT_TRUE(w->dirty_since) << "a move after the save is a new change";
        ASSERT_GT(*w->dirty_since, changed);
        changed = *w->dirty_since;
        ticks(changed, 16);

        ASSERT_EQ(saves.size(), 2u);
        for (int b = 1; b <= 2; ++b) {
            SCOPED_TRACE(b);
            const Save& s = saves[static_cast<std::size_t>(b - 1)];
            EXPECT_EQ(s.burst, b);
            EXPECT_GT(s.after_change, 2s);
            EXPECT_LE(s.after_change, 2250ms);
            ASSERT_TRUE(s.x) << "the placement is taken before saving";
            EXPECT_EQ(*s.x, b == 1 ? kStart.left : kMovedX);
        }
    }
}

TEST_F(WindowTest, TickBeforeTheFirstChangeCountsAsNoTime) {
    SendMessageW(hwnd, WM_MOVE, 0, 0);
    const Clock::time_point t0 = *w->dirty_since;
    // The difference would be -10 s. It must count as zero and neither save at once nor wrap
    // around to a huge value.
    on_tick(*w, t0 - 10s);  // a reading earlier than the change
    EXPECT_TRUE(w->dirty_since);
    on_tick(*w, t0 + 2s);  // not strictly more
    EXPECT_TRUE(w->dirty_since);
    on_tick(*w, t0 + 2s + 1ms);
    // dirty_since is emptied by the save, so the next change starts a new waiting time.
    EXPECT_FALSE(w->dirty_since);
}

TEST_F(WindowTest, PointerHiddenInFullScreenAfterTwoSecondsAndShownOnMove) {
    const Clock::time_point t0 = Clock::now();
    w->last_mouse_move = t0;
    on_tick(*w, t0 + 5s);
    EXPECT_FALSE(w->cursor_hidden) << "not in full screen";

    key(VK_F11);
    w->last_mouse_move = t0;
    on_tick(*w, t0 + 2s);
    EXPECT_FALSE(w->cursor_hidden);
    on_tick(*w, t0 + 2s + 1ms);
    EXPECT_TRUE(w->cursor_hidden);
    EXPECT_EQ(SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);

    // A move at the position already seen is not the user's.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    EXPECT_FALSE(w->cursor_hidden);
    on_tick(*w, Clock::now() + 3s);
    EXPECT_TRUE(w->cursor_hidden);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    EXPECT_TRUE(w->cursor_hidden);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(301, 200));
    EXPECT_FALSE(w->cursor_hidden);

    // Leaving full screen shows it too.
    on_tick(*w, Clock::now() + 3s);
    EXPECT_TRUE(w->cursor_hidden);
    key(VK_F11);
    EXPECT_FALSE(w->cursor_hidden);
}

// Over the frame or the frameless caption Windows sends WM_NCMOUSEMOVE instead of WM_MOUSEMOVE.
// Both have to reset the idle time.
TEST_F(WindowTest, NonClientMovesCountAsMovement) {
    const Clock::time_point before = Clock::now();
    w->last_mouse_move = before - 10s;
    SendMessageW(hwnd, WM_NCMOUSEMOVE, HTCAPTION, MAKELPARAM(200, 90));
    EXPECT_GE(w->last_mouse_move, before);
}

TEST_F(WindowTest, DeviceChangeBringsProfileTitleAndAudioSource) {
    // The test keeps the receiving end, so it can read the commands that would otherwise go to the
    // audio thread.
    auto [tx, rx] = make_channel<AudioCommand>();
    // The record wants a thread next to the sender. This one has nothing to do and ends at once,
    // so nobody competes for the commands.
    auto t = Thread::start(L"ton", [] {});
    ASSERT_TRUE(t);
    w->audio.emplace(std::move(tx), std::move(*t));
    w->settings.audio_source = {AudioSourceChoice::Kind::Id, "{0.0.1.00000000}.{abc}"};
    DeviceSettings p;
    // The blanks around the name are deliberate: the display name and title below must come out
    // trimmed.
    p.name = "  Konsole ";
    p.aspect = AspectChoice::Classic;
    p.audio_channels = AudioChannelsChoice::Left;
    // Stored with a lower-case "usb", while the device below reports "USB". The profile is found
    // all the same, so the lookup must ignore case.
    store_profile(w->settings, "\\\\?\\usb#VID_1", p);

    {
        std::lock_guard g(w->capture_shared->status_lock);
        // The pair is the readable name, then the device path that serves as key.
        w->capture_shared->status.device = std::pair{std::string("USB Video"), std::string("\\\\?\\USB#VID_1")};
    }
    on_tick(*w, Clock::now());
    // The record keeps the path as the device reported it, not in the spelling of the stored
    // profile.
    EXPECT_EQ(w->device_key, "\\\\?\\USB#VID_1");
    {
        std::lock_guard g(w->shared->lock);
        EXPECT_EQ(w->shared->options.aspect, AspectChoice::Classic);
        EXPECT_EQ(w->shared->device_name, "Konsole (USB Video)");
    }
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    EXPECT_STREQ(title, L"Konsole (USB Video) \u2013 Tallowmere");
    // The card's channel choice first, so that its first packet is mixed
    // as its profile says, then its name.
    AudioCommand c;
    // The commands come out in the order they were sent, so the two reads below also check that
    // order.
    ASSERT_EQ(rx->try_pop(c), ChannelCore<AudioCommand>::Status::Value);
    EXPECT_EQ(c.kind, AudioCommand::Kind::SetChannels);
    EXPECT_EQ(c.channels, AudioChannelsChoice::Left);
    ASSERT_EQ(rx->try_pop(c), ChannelCore<AudioCommand>::Status::Value);
    EXPECT_EQ(c.kind, AudioCommand::Kind::SetSource);
    EXPECT_EQ(c.card_name, "USB Video") << "the system name, not the display name";
    EXPECT_EQ(c.source, w->settings.audio_source);

    // The same device on the next tick: nothing new.
    on_tick(*w, Clock::now());
    // An empty channel answers Timeout. A tick that repeated its commands for an unchanged device
    // would be caught here.
    EXPECT_EQ(rx->try_pop(c), ChannelCore<AudioCommand>::Status::Timeout);

    // The device goes: default profile, title back, no audio command.
    {
        std::lock_guard g(w->capture_shared->status_lock);
        w->capture_shared->status.device.reset();
    }
    on_tick(*w, Clock::now());
    EXPECT_FALSE(w->device_key);
    GetWindowTextW(hwnd, title, 256);
    EXPECT_STREQ(title, L"Tallowmere");
    {
        std::lock_guard g(w->shared->lock);
        // The profile's Classic must not stay behind once its device is gone.
        EXPECT_EQ(w->shared->options.aspect, AspectChoice::Auto);
        EXPECT_EQ(w->shared->device_name, "");
    }
    EXPECT_EQ(rx->try_pop(c), ChannelCore<AudioCommand>::Status::Timeout);

    // A device without a readable name leaves the title at "Tallowmere".
    {
        std::lock_guard g(w->capture_shared->status_lock);
        w->capture_shared->status.device = std::pair{std::string(), std::string("\\\\?\\other")};
    }
    on_tick(*w, Clock::now());
    GetWindowTextW(hwnd, title, 256);
    EXPECT_STREQ(title, L"Tallowmere");
    // A nameless device still counts as a new one for audio and brings a command, unlike the
    // removal before it.
    EXPECT_EQ(rx->try_pop(c), ChannelCore<AudioCommand>::Status::Value);
    w->audio.reset();  // the dummy thread has ended; nothing to stop
}

TEST_F(WindowTest, RefreshRateEveryEighthTick) {
    {
        std::lock_guard g(w->shared->lock);
        w->shared->refresh_hz = 0.0;
    }
    const auto now = Clock::now();
    // All ticks get the same time, so it is the number of calls that counts and not the time
    // passed. The window is new, so the count begins at its first tick.
    for (int i = 1; i <= 7; ++i) on_tick(*w, now);
    {
        std::lock_guard g(w->shared->lock);
        EXPECT_EQ(w->shared->refresh_hz, 0.0);
    }
    on_tick(*w, now);
    // Taken after the tick, which writes refresh_hz from this same thread.
    std::lock_guard g(w->shared->lock);
    EXPECT_GE(w->shared->refresh_hz, 2.0);  // Xvfb reports 0 Hz, which gives 60
}

TEST_F(WindowTest, TickKeepsTheRenderThreadAwakeWhileTextsShow) {
    const auto now = Clock::now();
    on_tick(*w, now);  // the first tick applies the (absent) device: a wake of its own
    ResetEvent(wake);
    {
        std::lock_guard g(w->shared->lock);
        w->shared->hint_until = now - 1s;
    }
    on_tick(*w, now);
    EXPECT_FALSE(woken());
    {
        std::lock_guard g(w->shared->lock);
        // A hint goes on needing frames for a while after its end: 500 ms past it the renderer is
        // still woken, but 1 s past it no longer.
        w->shared->hint_until = now - 500ms;  // still fading out
    }
    on_tick(*w, now);
    EXPECT_TRUE(woken());
    {
        std::lock_guard g(w->shared->lock);
        // The hint is put back to its finished state, so the wake below can come only from the
        // toast.
        w->shared->hint_until = now - 1s;
        // The time of 10 s ago does not matter here: as long as a toast is stored, the tick wakes
        // the renderer, which needs a frame to take it off the screen.
        w->shared->toast = Toast{"x", now - 10s};
    }
    on_tick(*w, now);
    EXPECT_TRUE(woken());
}

// ---- closing

TEST_F(WindowTest, CloseWithARenderThreadThatHasEndedDestroysTheWindow) {
    // A render thread normally answers the quit flag with a message that destroys the window. This
    // one ends at once and sends nothing, so the close handler has to notice that and destroy the
    // window itself.
    auto t = Thread::start(L"zeichnen", [] {});
    ASSERT_TRUE(t);
    while (t->running()) Sleep(1);
    w->render = std::move(*t);
    // The change is far younger than two seconds, so no tick would have saved it yet. Closing must
    // not wait for that delay.
    key(VK_DOWN);  // something unsaved
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(w->shared->quit.load());
    EXPECT_FALSE(w->dirty_since);
    EXPECT_FALSE(IsWindow(hwnd)) << "nobody else would destroy it";
    MSG m;
    // Takes WM_QUIT out of the queue as well as checking for it, so it cannot reach a later test
    // on this thread.
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the message loop ends";
    EXPECT_EQ(m.wParam, 0u);
}

TEST_F(WindowTest, CloseWithARunningRenderThreadWaitsForItsMessage) {
    // The thread gets its own reference to the shared state and its own copy of the handle, so it
    // does not reach into the fixture's members.
    auto shared = w->shared;
    HWND h = hwnd;
    // The stand-in render thread stays alive until the test has looked: on a
    // loaded machine a thread that ended right after its message could end
    // before the close handler asks, which is the other (also tested) path.
    HANDLE looked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(looked);
    // Plays the render thread: waits for quit, then asks for the window to be destroyed. It waits
    // in slices of 100 ms, so a missed wake delays it but cannot hang it. The message is posted,
    // not sent, so it does not wait for the main thread.
    auto t = Thread::start(L"zeichnen", [shared, h, looked] {
        while (!shared->quit.load(std::memory_order_acquire)) WaitForSingleObject(shared->wake_event, 100);
        PostMessageW(h, WM_APP_DESTROY, 0, 0);
        WaitForSingleObject(looked, 10000);
    });
    ASSERT_TRUE(t);
    w->render = std::move(*t);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd)) << "destroyed only after the render thread's message";
    // The window disappears for the user at once, though it lives on while the render thread may
    // still be drawing to it.
    EXPECT_FALSE(IsWindowVisible(hwnd));
    SetEvent(looked);
    // Joined before the event handle is closed, since the thread waits on it. Afterwards the
    // destroy message is certain to be in the queue, so one pump() is enough to handle it.
    w->render->join();
    CloseHandle(looked);
    pump();
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
}  // namespace tallowmere::test
