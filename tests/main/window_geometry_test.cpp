/*
 * Checks the arithmetic that places and sizes the window: hit zones, aspect locking, fitting into
 * a work area, saved placements and moves after a display change. Inputs are plain numbers, so no
 * window or monitor is needed. Rect holds four edges with right and bottom exclusive, while
 * Placement and WindowRect hold a corner plus width and height; mixing the two forms up is the
 * easiest mistake when adding a case. MonitorArea pairs a monitor's full rectangle with its work
 * area, in that order. Expected values sit right at the limits, so a changed rounding, comparison
 * or clamp shows up as a one-pixel difference.
 */
#include "main/window_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace tallowmere {

// Failures show rectangles as numbers, not bytes.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

// The int32 limits are the expected results wherever a sum or quotient leaves the range: the
// geometry clamps there instead of wrapping.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// 2.5 and -2.5 together fix the rounding mode: half-to-even would give 2, and floor(x + 0.5) would
// give -2 for the negative one. 2147483646.6 and -2147483648.4 round exactly onto the limits,
// while 1e10 and the infinities have to be clamped to them.
TEST(RoundToI32, HalvesAwayFromZeroSaturatesAndNanIsZero) {
    struct Case {
        double in;
        std::int32_t out;
    } cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {-0.4, 0},
        {0.5, 1},
        {1e10, kMax},
        {-1e10, kMin},
        {2147483646.6, kMax},
        {-2147483648.4, kMin},
        {kInfinity, kMax},
        {-kInfinity, kMin},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(round_to_i32(c.in), c.out) << c.in;
}

// Window (100,100)-(500,400); the zones at 96 DPI (b = 8) and 144 DPI (b = 12).
TEST(FramelessHit, EveryZoneAtBothDpis) {
    // Right and bottom are exclusive, so with b = 8 the right zone starts at 500 - 8 = 492 and the
    // bottom zone at 400 - 8 = 392. With b = 12 they start at 488 and 388.
    const Rect w{100, 100, 500, 400};
    struct Case {
        std::uint32_t dpi;
        std::int32_t x, y;
        HitZone zone;
    };
    // The cases come in neighbouring pixels on both sides of a limit. A point within b of two
    // edges is a corner, so (107,107) is TopLeft while (108,107) is Top. At 72 DPI a purely scaled
    // border would be 6 px and x = 107 would already be caption.
    const Case cases[] = {
        {96, 100, 100, HitZone::TopLeft},
        {96, 107, 107, HitZone::TopLeft},
        {96, 108, 107, HitZone::Top},
        {96, 107, 108, HitZone::Left},
        {96, 107, 391, HitZone::Left},
        {96, 107, 392, HitZone::BottomLeft},
        {96, 300, 100, HitZone::Top},
        {96, 491, 107, HitZone::Top},
        {96, 492, 107, HitZone::TopRight},
        {96, 499, 100, HitZone::TopRight},
        {96, 108, 108, HitZone::Caption},
        {96, 491, 391, HitZone::Caption},
        {96, 492, 300, HitZone::Right},
        {96, 492, 391, HitZone::Right},
        {96, 300, 392, HitZone::Bottom},
        {96, 491, 399, HitZone::Bottom},
        {96, 492, 392, HitZone::BottomRight},
        {96, 499, 399, HitZone::BottomRight},
        {144, 111, 111, HitZone::TopLeft},
        {144, 112, 111, HitZone::Top},
        {144, 111, 112, HitZone::Left},
        {144, 111, 388, HitZone::BottomLeft},
        {144, 112, 112, HitZone::Caption},
        {144, 487, 387, HitZone::Caption},
        {144, 488, 111, HitZone::TopRight},
        {144, 488, 200, HitZone::Right},
        {144, 300, 388, HitZone::Bottom},
        {144, 488, 388, HitZone::BottomRight},
        // Below 96 DPI the border stays 8 px.
        {72, 107, 200, HitZone::Left},
        {72, 108, 200, HitZone::Caption},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameless_hit(w, c.x, c.y, c.dpi, false), c.zone) << c.dpi << " @ " << c.x << "," << c.y;
}

// These points would be corners or edges of a normal window; a maximized one offers no resize
// zones, so its top row can be dragged too.
TEST(FramelessHit, MaximizedIsCaptionEverywhere) {
    const Rect w{0, 0, 1280, 720};
    for (auto [x, y] : {std::pair{0, 0}, {1279, 719}, {640, 0}, {0, 360}})
        EXPECT_EQ(frameless_hit(w, x, y, 96, true), HitZone::Caption);
}

// Distances are taken from the window's own edges, not from zero: -1275 lies 5 px inside the left
// edge, and -805 is past -800 - 8 = -808, where the right zone starts.
TEST(FramelessHit, SignedCoordinatesLeftOfThePrimaryMonitor) {
    const Rect w{-1280, -50, -800, 300};
    EXPECT_EQ(frameless_hit(w, -1275, -45, 96, false), HitZone::TopLeft);
    EXPECT_EQ(frameless_hit(w, -1000, 100, 96, false), HitZone::Caption);
    EXPECT_EQ(frameless_hit(w, -805, 295, 96, false), HitZone::BottomRight);
}

// Frame 16 x 39 (a framed window at 96 DPI), 16:9.
TEST(LockAspect, EachDraggedEdgeMovesTheRightSide) {
    // The ratio applies to the client area, so the frame comes off first and is added back. Width
    // 1616 - 16 = 1600 gives 1600 / (16/9) = 900 client rows, or 939 with the frame.
    const float a = 16.0f / 9.0f;
    struct Case {
        // The numbering matches the edge codes Windows sends with WM_SIZING.
        std::uint32_t edge;
        Rect in;
        Rect out;
    };
    // Only a plain top or bottom drag lets the height decide: 939 - 39 = 900 rows give 1600 + 16 =
    // 1616 columns, so right becomes 10 + 1616 = 1626. In the other known cases the width decides.
    // The top corners then move the top edge, 2000 - 939 = 1061, so the bottom stays put; the rest
    // move the bottom.
    const Case cases[] = {
        {4 /*top-left*/, {0, 100, 1616, 2000}, {0, 1061, 1616, 2000}},
        {5 /*top-right*/, {0, 100, 1616, 2000}, {0, 1061, 1616, 2000}},
        {3 /*top*/, {10, 0, 500, 939}, {10, 0, 1626, 939}},
        {6 /*bottom*/, {10, 0, 500, 939}, {10, 0, 1626, 939}},
        {1 /*left*/, {0, 0, 1616, 600}, {0, 0, 1616, 939}},
        {2 /*right*/, {0, 0, 1616, 600}, {0, 0, 1616, 939}},
        {7 /*bottom-left*/, {0, 0, 1616, 600}, {0, 0, 1616, 939}},
        {8 /*bottom-right*/, {0, 0, 1616, 600}, {0, 0, 1616, 939}},
        // Unknown edges change nothing.
        {0, {0, 0, 1616, 600}, {0, 0, 1616, 600}},
        {9, {0, 0, 1616, 600}, {0, 0, 1616, 600}},
    };
    for (const auto& c : cases) {
        // lock_aspect changes the rectangle in place, so each case works on a copy and its input
        // stays intact.
        Rect r = c.in;
        lock_aspect(r, c.edge, a, 16, 39);
        EXPECT_EQ(r, c.out) << "edge " << c.edge;
    }
}

TEST(LockAspect, RoundsHalvesAwayFromZero) {
    // 5 / 2 = 2.5 -> 3 client rows.
    Rect r{0, 0, 5, 0};
    // Half-to-even rounding would give 2 here. The starting height of 0 plays no part, because a
    // bottom-right drag derives the height from the width.
    lock_aspect(r, 8, 2.0f, 0, 0);
    EXPECT_EQ(r.bottom, 3);
}

TEST(LockAspect, NanGivesZeroAndInfinitySaturates) {
    Rect r{0, 0, 1000, 600};
    lock_aspect(r, 8, NAN, 16, 39);
    EXPECT_EQ(r.bottom, 39);  // rnd(NaN) = 0 client rows

    r = {0, 0, 16, 600};  // zero client width over zero aspect: NaN
    lock_aspect(r, 8, 0.0f, 16, 39);
    EXPECT_EQ(r.bottom, 39);

    r = {0, 0, 1000, 600};
    lock_aspect(r, 8, 0.0f, 16, 39);  // 984 / 0 = inf
    EXPECT_EQ(r.bottom, kMax);

    r = {-100, 0, 1000, 600};
    // The height drives: 561 * infinity saturates to kMax client columns, then right = -100 + kMax
    // + 16 = kMax - 84. Clamping after adding the frame and again after adding left would give
    // kMax - 100, so the sum has to be formed in a wider type and clamped once at the end.
    lock_aspect(r, 3, INFINITY, 16, 39);
    EXPECT_EQ(r.right, kMax - 84);

    r = {0, 0, 1000, 600};
    lock_aspect(r, 4, 0.0f, 16, 39);  // top = 600 - 39 - MAX
    EXPECT_EQ(r.top, 561 - kMax);

    r = {0, kMax - 10, 1000, kMax};
    lock_aspect(r, 8, 0.0f, 16, 39);  // the int32 sum would wrap; it saturates
    EXPECT_EQ(r.bottom, kMax);
    r = {0, 0, 1000, kMin + 20};
    // The same clamp at the other end: kMin + 20 - 39 - kMax lies far below the range.
    lock_aspect(r, 4, 0.0f, 16, 39);
    EXPECT_EQ(r.top, kMin);
}

TEST(PictureAspect, PerModeIn32BitFloats) {
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    using A = AspectChoice;
    struct Case {
        A mode;
        Size size;
        Size par;
        float aspect;
    };
    // Auto and Fill multiply the size ratio by the pixel aspect: 720/480 * 32/27 = 1.7777778.
    // Stretch leaves the pixel aspect out and stays at 1.5. Wide, Classic and Ultrawide are fixed
    // ratios: 720 x 576 at 16:15 would be 4:3 under Auto, yet Wide gives 16:9.
    const Case cases[] = {
        {A::Auto, {{1920, 1080}}, {}, 1920.0f / 1080.0f},
        {A::Auto, {{720, 480}}, {{32, 27}}, 1.7777778f},
        {A::Wide, {{720, 576}}, {{16, 15}}, 1.7777778f},
        {A::Classic, {{1920, 1080}}, {}, 1.3333334f},
        {A::Ultrawide, {{1920, 1080}}, {}, 2.3703704f},
        {A::Stretch, {{720, 480}}, {{32, 27}}, 1.5f},
        {A::Fill, {{720, 576}}, {{16, 15}}, 1.3333334f},
        {A::Auto, {{640, 480}}, {{0, 0}}, 1.3333334f},  // zeros count as 1
        {A::Stretch, {{0, 0}}, {}, 1.0f},
        {static_cast<A>(9), {{720, 480}}, {{32, 27}}, 1.7777778f},  // a value no enumerator names acts like auto
    };
    for (const auto& c : cases) {
        const auto p = picture_aspect(c.mode, c.size, c.par);
        // Must be fatal, because the lines below dereference p.
        ASSERT_TRUE(p) << int(c.mode);
        EXPECT_FLOAT_EQ(p->aspect, c.aspect) << int(c.mode);
        // Width and height are the source size in pixels, not corrected for the pixel aspect, with
        // zeros raised to 1 so that later divisions stay finite.
        EXPECT_EQ(p->width, std::max(c.size->first, 1u));
        EXPECT_EQ(p->height, std::max(c.size->second, 1u));
    }
    // Without a picture size there is no aspect, even when a pixel aspect is known.
    EXPECT_FALSE(picture_aspect(AspectChoice::Auto, std::nullopt, std::pair{1u, 1u}));
}

TEST(FitClient, ShrinksIntoTheWorkAreaAndNeverEnlarges) {
    const Rect work{0, 0, 1280, 720};
    struct Case {
        Rect window;
        std::int32_t W, H;
        Placement out;
    };
    // For 1920 x 1080 the frame leaves 1264 x 681 client pixels. The height is the tighter limit,
    // 681/1080 = 0.6306, so the width becomes 1211 and the window 1227 x 720. Its left edge then
    // moves from 100 to 1280 - 1227 = 53. The last case is pushed back the same way: 1280 - 336 =
    // 944 and 720 - 219 = 501.
    const Case cases[] = {
        // Fits: exactly W x H plus the frame, top-left corner kept.
        {{100, 50, 400, 300}, 640, 360, {100, 50, 656, 399}},
        // Too big: the largest client with the same aspect, pushed into the area.
        {{100, 50, 400, 300}, 1920, 1080, {53, 0, 1227, 720}},
        // Left of the work area: pushed back in.
        {{-500, -20, 0, 100}, 320, 180, {0, 0, 336, 219}},
        // Too far right and down: moved back so the whole window shows.
        {{1200, 700, 1300, 800}, 320, 180, {944, 501, 336, 219}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_client(c.window, 16, 39, work, c.W, c.H), c.out);

    // A monitor right of the primary one.
    EXPECT_EQ(fit_client({2400, 900, 2500, 1000}, 16, 39, {1280, 0, 2560, 1040}, 800, 450),
              (Placement{1744, 551, 816, 489}));
}

TEST(FitClient, ClientAspectIsKeptWhenShrinking) {
    const Placement p = fit_client({0, 0, 10, 10}, 16, 39, {0, 0, 1280, 720}, 3840, 2160);
    // The frame has to come off before comparing, as only the client area keeps the ratio.
    // Rounding to whole pixels gives 1211/681 = 1.7783 rather than 1.7778, hence the tolerance.
    const double aspect = double(p.width - 16) / double(p.height - 39);
    EXPECT_NEAR(aspect, 16.0 / 9.0, 0.005);
    EXPECT_LE(p.width, 1280);
    EXPECT_LE(p.height, 720);
}

// In the first case the width quotient is 1264/640, which is above 1 and so leaves 640 unscaled:
// 640 + 16 = 656. In the second both quotients are 0/0, and the result is just the frame.
TEST(FitClient, NanSecondQuotientFallsBackToTheFirst) {
    // Work height equals the frame height and H is 0: 0 / 0.
    EXPECT_EQ(fit_client({0, 0, 10, 10}, 16, 39, {0, 0, 1280, 39}, 640, 0), (Placement{0, 0, 656, 39}));
    // Both zero: nothing becomes garbage.
    EXPECT_EQ(fit_client({0, 0, 10, 10}, 16, 39, {0, 0, 16, 39}, 0, 0), (Placement{0, 0, 16, 39}));
}

TEST(SizePresets, HeightSetsTheSizeWidthFollowsTheAspect) {
    struct Case {
        PictureAspect p;
        float factor;
        std::pair<std::int32_t, std::int32_t> out;
    };
    // The height is rounded before the width is derived from it: 541 * 16/9 = 961.8 gives 962,
    // whereas the unrounded 540.5 would give 961. The source width is not used, so 720 x 480 at
    // 4:3 becomes 640 wide.
    const Case cases[] = {
        {{16.0f / 9.0f, 1920, 1080}, 0.5f, {960, 540}},
        {{16.0f / 9.0f, 1920, 1080}, 1.0f, {1920, 1080}},
        {{16.0f / 9.0f, 1920, 1080}, 2.0f, {3840, 2160}},
        {{16.0f / 9.0f, 1920, 1081}, 0.5f, {962, 541}},  // 540.5 -> 541
        {{1.25f, 720, 576}, 1.0f, {720, 576}},
        {{4.0f / 3.0f, 720, 480}, 1.0f, {640, 480}},
    };
    for (const auto& c : cases) EXPECT_EQ(preset_client_size(c.p, c.factor), c.out) << c.factor;
}

// The client area only shrinks, and only along the side that has bars: 1000 x 500 is wider than
// 16:9, so the width drops to 500 * 16/9 = 888.9, rounded to 889. For 800 x 600 the height drops
// to 450. At 1 x 1 the height 0.75 rounds back to 1.
TEST(BlackBars, TooWideGetsNarrowerOtherwiseLower) {
    const float a = 16.0f / 9.0f;
    EXPECT_EQ(black_bar_client_size(a, 1000, 500), (std::pair{889, 500}));
    EXPECT_EQ(black_bar_client_size(a, 800, 600), (std::pair{800, 450}));
    EXPECT_EQ(black_bar_client_size(a, 1600, 900), (std::pair{1600, 900}));
    EXPECT_EQ(black_bar_client_size(4.0f / 3.0f, 1, 1), (std::pair{1, 1}));
}

// The smallest size kept is 200 x 120, both inclusive. The input is corner plus size and the
// result is edges: 10 + 200 = 210, 20 + 120 = 140.
TEST(SavedPlacement, TooSmallIsDropped) {
    EXPECT_FALSE(saved_window_rect({0, 0, 199, 400}));
    EXPECT_FALSE(saved_window_rect({0, 0, 400, 119}));
    EXPECT_FALSE(saved_window_rect({0, 0, -400, 300}));
    EXPECT_EQ(saved_window_rect({10, 20, 200, 120}), (Rect{10, 20, 210, 140}));
    // Far out: the right edge saturates rather than wrapping round.
    EXPECT_EQ(saved_window_rect({kMax - 10, 0, 400, 300})->right, kMax);
}

TEST(SavedPlacement, ChecksAgainstTheWorkArea) {
    const Rect a{0, 0, 1280, 680};
    struct Case {
        Rect r;
        bool ok;
        const char* why;
    };
    // Three limits apply, each tested at its last accepted and first rejected pixel: at least 160
    // px visible across, at least 120 px visible down, and a top at most 8 px above the work area.
    // With the bottom at 680, a top of 560 leaves exactly 120.
    const Case cases[] = {
        {{100, 100, 900, 600}, true, "well inside"},
        {{100, 640, 900, 1000}, false, "title row 40 px above the bottom"},
        {{100, 560, 900, 1000}, true, "120 px still visible"},
        {{100, 561, 900, 1000}, false, "119 px visible"},
        {{100, -8, 900, 600}, true, "8 px above the top"},
        {{100, -9, 900, 600}, false, "9 px above the top"},
        {{-700, 100, 160, 600}, true, "160 px visible across on the left"},
        {{-700, 100, 159, 600}, false, "159 px visible across"},
        {{1120, 100, 2000, 600}, true, "160 px visible across on the right"},
        {{1121, 100, 2000, 600}, false, "159 px on the right"},
    };
    for (const auto& c : cases) EXPECT_EQ(fits_work_area(c.r, a), c.ok) << c.why;
    // A second monitor's work area right of the primary, with its own top.
    EXPECT_TRUE(fits_work_area({1300, 40, 2000, 600}, {1280, 40, 3200, 1040}));
    // The 8 px allowance counts from this area's own top, so 32 would pass and 31 is one too high.
    EXPECT_FALSE(fits_work_area({1300, 31, 2000, 600}, {1280, 40, 3200, 1040}));
}

// The saved rectangle is in workspace coordinates; with an app bar at a
// monitor's top or left edge they are not screen coordinates, and the
// checks must see the rectangle where the system will put it.
TEST(SavedPlacement, WorkspaceCoordinatesBecomeScreenCoordinates) {
    // The shift is the work area's corner minus the monitor's corner, taken per monitor: 40 down
    // here, 48 right for left_bar, and -170 - -200 = 30 down for second. A bar at the bottom or
    // right moves neither corner, so the shift is zero.
    const MonitorArea top_bar{{0, 0, 1920, 1080}, {0, 40, 1920, 1080}};
    const MonitorArea left_bar{{0, 0, 1920, 1080}, {48, 0, 1920, 1080}};
    const MonitorArea no_bar{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    // A monitor above and right of the primary, its app bar at its top.
    const MonitorArea second{{1920, -200, 3840, 880}, {1920, -170, 3840, 880}};
    struct Case {
        const char* why;
        MonitorArea m;
        Rect in, out;
    };
    const Case cases[] = {
        {"top bar: down by its height", top_bar, {100, 0, 800, 500}, {100, 40, 800, 540}},
        {"left bar: right by its width", left_bar, {0, 100, 700, 600}, {48, 100, 748, 600}},
        {"bar at the bottom: unchanged", no_bar, {10, 20, 710, 520}, {10, 20, 710, 520}},
        {"second monitor: its own bar", second, {2000, -200, 2700, 300}, {2000, -170, 2700, 330}},
        {"saturates", top_bar, {0, kMax - 10, 10, kMax}, {0, kMax, 10, kMax}},
    };
    // Each edge saturates by itself, so in the last case top and bottom both end at kMax and the
    // height collapses to zero.
    for (const auto& c : cases) EXPECT_EQ(workspace_to_screen(c.in, c.m), c.out) << c.why;
}

TEST(SavedPlacement, ChecksCompareTheRectangleOnTheScreenWithTheWorkArea) {
    const MonitorArea top_bar{{0, 0, 1920, 1080}, {0, 40, 1920, 1080}};
    const MonitorArea left_bar{{0, 0, 1920, 1080}, {48, 0, 1920, 1080}};
    const MonitorArea second{{1920, -200, 3840, 880}, {1920, -170, 3840, 880}};
    // Each rectangle is 700 x 500 in workspace coordinates; every case but
    // the last answers the other way when the workspace rectangle is
    // compared with the screen's work area directly.
    struct Case {
        const char* why;
        MonitorArea m;
        std::int32_t x, y;
        bool ok;
    };
    // Shift first, then check: a top of -8 becomes 32, just 8 px above the work area at 40. A top
    // of 930 becomes 970 and leaves 1080 - 970 = 110 px, under the required 120, though the
    // unshifted 930 would seem to leave 150. On the left, -540 + 700 + 48 = 208 is 160 px past the
    // work area's edge at 48.
    const Case cases[] = {
        {"top bar: saved at the top of the work area", top_bar, 100, 0, true},
        {"top bar: 8 px above the work area", top_bar, 100, -8, true},
        {"top bar: only 110 px left above the bottom", top_bar, 100, 930, false},
        {"left bar: 160 px visible at the left edge", left_bar, -540, 100, true},
        {"left bar: 112 px visible at the right edge", left_bar, 1760, 100, false},
        {"second monitor: top of its work area", second, 2000, -200, true},
        {"second monitor: 9 px above its work area", second, 2000, -209, false},
    };
    for (const auto& c : cases) {
        const Rect saved{c.x, c.y, c.x + 700, c.y + 500};
        EXPECT_EQ(saved_rect_fits(saved, c.m), c.ok) << c.why;
    }
}

// Layouts after a display change. The primary monitor's taskbar sits at the
// bottom unless a case says otherwise.
struct DisplayChange {
    const char* why;
    std::vector<MonitorArea> monitors;
    Rect window;
    // nullopt means there is nothing to move: either the window may stay where it is or no monitor
    // is listed.
    std::optional<Rect> out;
};

// First the whole monitor, then its work area. The two differ on purpose here, so a result shows
// which one was used: full screen must end at 1080, a restored window at 1040 or above.
const MonitorArea kFullHd{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const MonitorArea kSmall{{0, 0, 1280, 720}, {0, 40, 1280, 720}};  // taskbar at the top
const MonitorArea kRightOfFullHd{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}};
const MonitorArea kLeftOfPrimary{{-1920, 0, 0, 1080}, {-1872, 0, 0, 1080}};  // taskbar at its left
const MonitorArea kPortraitAbove{{0, -1920, 1080, 0}, {0, -1920, 1080, 0}};

TEST(DisplayChange, FullScreenCoversTheMonitorItIsOnOrTheNearest) {
    // Largest overlap wins, then smallest distance; on a tie the first listed monitor wins, which
    // is why the list order varies between cases. A 2560 x 1440 window covers 1920 columns of one
    // monitor and 640 of the other. In the {-1920, 200, 0, 1280} case the primary touches the
    // window, while the portrait monitor ends 200 px above it.
    const DisplayChange cases[] = {
        {"resolution lowered", {kSmall}, {0, 0, 1920, 1080}, Rect{0, 0, 1280, 720}},
        {"resolution raised", {kFullHd}, {0, 0, 1280, 720}, Rect{0, 0, 1920, 1080}},
        {"nothing changed on the second monitor",
         {kFullHd, kRightOfFullHd},
         {1920, 0, 3840, 1080},
         Rect{1920, 0, 3840, 1080}},
        {"its monitor unplugged: the nearest", {kFullHd}, {1920, 0, 3840, 1080}, Rect{0, 0, 1920, 1080}},
        {"its monitor unplugged, the nearer one listed second",
         {kLeftOfPrimary, kFullHd},
         {1920, 0, 3840, 1080},
         Rect{0, 0, 1920, 1080}},
        {"over two monitors now: the one it overlaps most",
         {kRightOfFullHd, kFullHd},
         {0, 0, 2560, 1440},
         Rect{0, 0, 1920, 1080}},
        {"over two equally: the first listed", {kRightOfFullHd, kFullHd}, {0, 0, 3840, 1080}, Rect{1920, 0, 3840, 1080}},
        {"equally far from two: the first listed",
         {kLeftOfPrimary, kRightOfFullHd},
         {0, 0, 1920, 1080},
         Rect{-1920, 0, 0, 1080}},
        {"left of the primary, unplugged", {kPortraitAbove, kFullHd}, {-1920, 200, 0, 1280}, Rect{0, 0, 1920, 1080}},
        {"far away, at the int32 limits", {kFullHd}, {kMax - 100, kMax - 100, kMax, kMax}, Rect{0, 0, 1920, 1080}},
        {"no monitors", {}, {0, 0, 1920, 1080}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fullscreen_rect_after_display_change(c.window, c.monitors), c.out) << c.why;
}

TEST(DisplayChange, ARestoredWindowNoMonitorShowsMovesIntoTheNearestWorkArea) {
    // Whether the window is shown is judged by the whole monitor, so one under the taskbar stays,
    // but the move goes into the work area. The size is kept: 700 px wide against a right edge of
    // 1920 gives left = 1220. When the window is too tall, the top edge is applied last: 720 -
    // 1000 = -280 is raised to 40, which keeps the title bar reachable.
    const DisplayChange cases[] = {
        {"on a monitor: stays", {kFullHd}, {100, 100, 800, 600}, std::nullopt},
        {"one pixel still shown: stays", {kFullHd}, {1919, 100, 2619, 600}, std::nullopt},
        {"shown only under the taskbar: stays", {kFullHd}, {100, 1079, 800, 1579}, std::nullopt},
        {"on the unplugged right monitor", {kFullHd}, {2000, 100, 2700, 600}, Rect{1220, 100, 1920, 600}},
        {"touching the monitor's edge is not shown", {kFullHd}, {1920, 100, 2620, 600}, Rect{1220, 100, 1920, 600}},
        {"below the lowered resolution: up to its bottom", {kSmall}, {100, 800, 800, 1300}, Rect{100, 220, 800, 720}},
        {"above it: down below the taskbar at the top", {kSmall}, {100, -900, 800, -400}, Rect{100, 40, 800, 540}},
        {"larger than the work area: top-left corner inside it",
         {kSmall},
         {3000, -900, 4000, 100},
         Rect{280, 40, 1280, 1040}},
        {"beside a monitor with its taskbar at the left",
         {kLeftOfPrimary},
         {-3000, 100, -2300, 600},
         Rect{-1872, 100, -1172, 600}},
        {"the nearer of two", {kPortraitAbove, kRightOfFullHd}, {200, -2600, 900, -2100}, Rect{200, -1920, 900, -1420}},
        {"no monitors", {}, {100, 100, 800, 600}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(restored_rect_after_display_change(c.window, c.monitors), c.out) << c.why;
}

// A maximized window reaches 8 px past its monitor, so after the right monitor is unplugged
// columns 1912 to 1919 still overlap the left one. That sliver must not count as shown, unlike the
// single pixel that keeps a restored window in place.
TEST(DisplayChange, AMaximizedWindowNoMonitorShowsIsMaximizedWhereItsNormalPlaceGoes) {
    struct Case {
        const char* why;
        std::vector<MonitorArea> monitors;
        Rect window, normal;
        std::optional<Rect> out;
    };
    // The result is the normal rectangle to maximize from, so it is returned even when it needs no
    // move, as in the {300, 100, 1000, 500} case. In the first case the normal place is off
    // screen, but the maximized window itself is shown, so nothing is done.
    const Case cases[] = {
        {"still on a monitor (the system refitted it): left alone",
         {kFullHd},
         {-8, -8, 1928, 1088},
         {2100, 100, 2800, 500},
         std::nullopt},
        {"on the right monitor, its frame over the left one",
         {kFullHd, kRightOfFullHd},
         {1912, -8, 3848, 1088},
         {2100, 100, 2800, 500},
         std::nullopt},
        {"on the unplugged right monitor: its normal place moves in",
         {kFullHd},
         {1912, -8, 3848, 1088},
         {2100, 100, 2800, 500},
         Rect{1220, 100, 1920, 500}},
        {"its normal place still shown: maximized from there",
         {kFullHd},
         {1912, -8, 3848, 1088},
         {300, 100, 1000, 500},
         Rect{300, 100, 1000, 500}},
        {"no monitors", {}, {1912, -8, 3848, 1088}, {2100, 100, 2800, 500}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maximized_normal_after_display_change(c.window, c.normal, c.monitors), c.out) << c.why;
}

TEST(DefaultSize, SevenTenthsCappedAndSixteenByNine) {
    struct Case {
        std::int32_t aw, ah;
        std::uint32_t dpi;
        std::pair<std::int32_t, std::int32_t> out;
    };
    // Width is 7/10 of the area, capped at 1280 scaled by DPI; height follows at 16:9 and is
    // limited to 7/10 as well. For 3440 x 1440 at 144 DPI, 2408 is capped to 1920, which needs
    // 1080 rows; only 1008 are allowed, so the width falls to 1008 * 16/9 = 1792.
    const Case cases[] = {
        {1280, 720, 96, {896, 504}},                                       // the test display
        {1280, 680, 96, {846, 476}},                                       // height-limited: 476 * 16 / 9
        {2560, 1440, 96, {1280, 720}},                                     // capped at 1280 at 96 DPI
        {1920, 1080, 144, {1344, 756}},  {3840, 2160, 144, {1920, 1080}},  // capped at 1280 * 1.5
        {3440, 1440, 144, {1792, 1008}},                                   // ultrawide: height-limited
        {1920, 1080, 72, {1280, 720}},                                     // below 96 counts as 96
    };
    for (const auto& c : cases) EXPECT_EQ(default_client_size(c.aw, c.ah, c.dpi), c.out) << c.aw << "x" << c.ah;
}

TEST(DefaultSize, CentredInTheWorkArea) {
    // An odd remainder drops the half pixel: (720 - 543) / 2 = 88.5 becomes 88.
    EXPECT_EQ(centred({0, 0, 1280, 720}, 912, 543), (Placement{184, 88, 912, 543}));
    EXPECT_EQ(centred({1280, 40, 3200, 1080}, 1000, 600), (Placement{1740, 260, 1000, 600}));
    // Larger than the area: centred all the same (negative offset).
    EXPECT_EQ(centred({0, 0, 800, 600}, 1000, 700), (Placement{-100, -50, 1000, 700}));
}

TEST(TakePlacement, FullScreenStoresThePlacementFromBeforeIt) {
    const Rect saved{100, 100, 900, 600}, now{0, 0, 1280, 720};
    EXPECT_EQ(placement_to_store(true, saved, now), (WindowRect{100, 100, 800, 500}));
    // With no earlier placement nothing is stored; falling back to the current rectangle would
    // save the full-screen size as the normal one.
    EXPECT_EQ(placement_to_store(true, std::nullopt, now), std::nullopt);
    EXPECT_EQ(placement_to_store(false, saved, now), (WindowRect{0, 0, 1280, 720}));
    EXPECT_EQ(placement_to_store(false, saved, std::nullopt), std::nullopt);
}

TEST(WindowTitle, DisplayNameAndEnDash) {
    EXPECT_EQ(window_title(""), "Tallowmere");
    EXPECT_EQ(window_title("USB Video"), "USB Video \xE2\x80\x93 Tallowmere");
    EXPECT_EQ(window_title("Konsole (USB Video)"), "Konsole (USB Video) \xE2\x80\x93 Tallowmere");
    // Braces in a device name must come through as plain text, so the name may be an argument to a
    // formatter but not part of its format string.
    EXPECT_EQ(window_title("{}"), "{} \xE2\x80\x93 Tallowmere");
}

}  // namespace
}  // namespace tallowmere
