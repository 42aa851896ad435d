// The main window at the DPI its monitor has: 96 in the plain rig, 144 in a
// prefix with LogPixels 144 (tests/e2e/test_dpi144.py runs this file there). The
// test executable carries the program's manifest, so it runs with the same
// per-monitor awareness; the figures are written out per DPI, not computed
// the way the program computes them.
#include <gtest/gtest.h>

#include <cstdio>

#include "window_fixture.h"

namespace tallowmere {
namespace {

using namespace test;

struct AtDpi {
    UINT dpi;
    LONG min_w, min_h;         // WM_GETMINMAXINFO's smallest window
    int big_icon, small_icon;  // the window's icons, pixels
    int frameless_band;        // the sizing band of a frameless window
};
constexpr AtDpi kAtDpi[] = {{96, 240, 135, 32, 16, 8}, {144, 360, 202, 48, 24, 12}};

int icon_size(HWND hwnd, WPARAM which) {
    auto* const icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bm.bmWidth;
}

TEST_F(WindowTest, MainWindowAtTheWindowDpi) {
    const UINT dpi = GetDpiForWindow(hwnd);
    std::printf("main window at %u DPI\n", dpi);
    const AtDpi* e = nullptr;
    for (const AtDpi& a : kAtDpi)
        if (a.dpi == dpi) e = &a;
    ASSERT_TRUE(e) << "no figures for " << dpi << " DPI";

    MINMAXINFO mmi{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, e->min_w);
    EXPECT_EQ(mmi.ptMinTrackSize.y, e->min_h);

    // The icons are loaded at start-up for the window's DPI.
    load_window_icons(hwnd, window_dpi(hwnd));
    EXPECT_EQ(icon_size(hwnd, ICON_BIG), e->big_icon);
    EXPECT_EQ(icon_size(hwnd, ICON_SMALL), e->small_icon);

    // With its frame: caption and sizing frame as Windows lays them out for
    // this DPI, the client area inside them.
    {
        RECT frame{0, 0, 0, 0};
        ASSERT_TRUE(AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi));
        const RECT wr = window_rect(hwnd), cr = client_rect_on_screen(hwnd);
        EXPECT_EQ(cr.left - wr.left, -frame.left);
        EXPECT_EQ(cr.top - wr.top, -frame.top) << "caption and top frame";
        EXPECT_EQ(wr.bottom - cr.bottom, frame.bottom);
        const POINT caption{(wr.left + wr.right) / 2, wr.top + (-frame.top) / 2};
        EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    }

    // Frameless: the sizing band on each edge scales with the DPI.
    key('B');
    const RECT r = window_rect(hwnd);
    const int b = e->frameless_band, mid_y = (r.top + r.bottom) / 2, mid_x = (r.left + r.right) / 2;
    const struct {
        int x, y;
        LRESULT ht;
    } cases[] = {
        {r.left + b - 1, mid_y, HTLEFT},     {r.left + b, mid_y, HTCAPTION}, {r.right - b, mid_y, HTRIGHT},
        {r.right - b - 1, mid_y, HTCAPTION}, {mid_x, r.top + b - 1, HTTOP},  {mid_x, r.bottom - b, HTBOTTOM},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.ht) << c.x << "," << c.y;
}

}  // namespace
}  // namespace tallowmere
