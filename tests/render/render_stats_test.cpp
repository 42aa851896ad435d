/*
 * Feeds fixed numbers to the frame statistics, their log line and the small latency helpers, and
 * checks the results. Times are offsets from a default-constructed time point passed in as
 * arguments, so nothing sleeps or reads a real clock. RenderStats sums durations over a period,
 * stats_log_line turns the sums into averages and rates, and restart clears them for the next
 * period.
 */
#include "render/render_stats.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tallowmere {
namespace {

using Clock = RenderStats::Clock;
using std::chrono::milliseconds;

TEST(StatsLine, ExactFormatWithPointDecimalsInEitherLanguage) {
    RenderStats s;
    s.wait_ms = 100.0;
    s.prepare_ms = 6.0;
    s.draw_ms = 12.4;
    s.present_ms = 2.25;
    s.longest_ms = 3.456;
    s.passes = 4;
    s.shown = 59;
    s.skipped = 2;
    StatsLine l{"llvmpipe (LLVM 15.0.6, 256 bits)", 1.004, 1280, 720, false, 7.3f};
    // Durations are divided by the passes, so 100.0 / 4 prints 25.00 and 2.25 / 4 = 0.5625 prints
    // 0.56. The shown count is divided by the period's seconds: 59 / 1.004 gives 58.8. The longest
    // pass is printed undivided.
    const char* want =
        "llvmpipe (LLVM 15.0.6, 256 bits) | angezeigt 58.8/s | übersprungen 2 | Durchläufe 4 | warten 25.00 ms"
        " | umrechnen 1.50 ms | zeichnen 3.10 ms (davon Present 0.56) | längster 3.46 ms | Fenster 1280x720"
        " | HDR-Ausgabe false | Verzögerung 7.3 ms\n";
    for (bool en : {false, true}) {
        set_english(en);
        EXPECT_EQ(stats_log_line(s, l), want);
    }
    set_english(true);
    l.hdr_output = true;
    l.adapter = "";
    EXPECT_NE(stats_log_line(s, l).find(" | HDR-Ausgabe true | "), std::string::npos);
    EXPECT_EQ(stats_log_line(s, l).rfind(" | angezeigt", 0), 0u)
        << "empty adapter name leaves the line starting with the separator";
    l.screen_latency_ms = 17.44f;
    const std::string with_screen = stats_log_line(s, l);
    EXPECT_EQ(with_screen.substr(with_screen.find(" | Verzögerung")), " | Verzögerung 7.3 ms | bis zum Bildschirm 17.4 ms\n")
        << "the screen figure only where the swap chain reports statistics, after the program's own";
}

TEST(StatsLine, NoPassesDoesNotDivideByZero) {
    RenderStats s;
    // Zero passes and a period of 0.0 s would each lead to 0 / 0 in floating point; both results
    // must print as zero.
    const std::string line = stats_log_line(s, {"x", 0.0, 1, 1, false, 0});
    EXPECT_NE(line.find("angezeigt 0.0/s"), std::string::npos);
    EXPECT_NE(line.find("warten 0.00 ms"), std::string::npos);
}

TEST(RenderStats, PassesAccumulateAndAPeriodLastsASecond) {
    const Clock::time_point t0{};
    RenderStats s;
    s.restart(t0);
    // Arguments are prepare, draw, present and the whole pass. The first three add up, while the
    // last only raises the maximum: 4.0 then 2.0 leaves 4.0.
    s.add_pass(1.0, 2.0, 0.5, 4.0);
    s.add_pass(3.0, 1.0, 0.25, 2.0);
    EXPECT_EQ(s.passes, 2u);
    EXPECT_DOUBLE_EQ(s.prepare_ms, 4.0);
    EXPECT_DOUBLE_EQ(s.draw_ms, 3.0);
    EXPECT_DOUBLE_EQ(s.present_ms, 0.75);
    EXPECT_DOUBLE_EQ(s.longest_ms, 4.0);
    EXPECT_FALSE(s.period_over(t0 + milliseconds(999)));
    EXPECT_TRUE(s.period_over(t0 + milliseconds(1000)));
    s.shown = 3;
    s.restart(t0 + milliseconds(1000));
    EXPECT_EQ(s.passes, 0u);
    EXPECT_EQ(s.shown, 0u);
    EXPECT_EQ(s.longest_ms, 0.0);
    EXPECT_EQ(s.period_start, t0 + milliseconds(1000));
}

TEST(LatencyWindow, PublishesTheMeanAfterHalfASecond) {
    const Clock::time_point t0{};
    LatencyWindow w{.start = t0};
    EXPECT_FALSE(w.add(4.0, t0 + milliseconds(100)));
    EXPECT_FALSE(w.add(8.0, t0 + milliseconds(500))) << "exactly 0.5 s is not more than 0.5 s";
    // (4 + 8 + 6) / 3 = 6: the sample that closes the window still counts in its mean, and the
    // next window starts empty at that sample's time.
    const auto mean = w.add(6.0, t0 + milliseconds(501));
    ASSERT_TRUE(mean);
    EXPECT_FLOAT_EQ(*mean, 6.0f);
    EXPECT_EQ(w.count, 0u);
    EXPECT_EQ(w.start, t0 + milliseconds(501));
}

TEST(Latency, TicksToMilliseconds) {
    EXPECT_DOUBLE_EQ(ticks_to_ms(1'000'000, 1'085'000, 10'000'000), 8.5);
    EXPECT_DOUBLE_EQ(ticks_to_ms(0, 5, 0), 0.0);
}

TEST(FreshFrames, ConvertedAndArrivedWithinHalfASecond) {
    const std::int64_t f = 10'000'000;
    // The limit is exclusive: an age of 4,999,999 ticks is fresh, 5,000,000 is not.
    EXPECT_TRUE(frames_fresh(true, 100, 100 + f / 2 - 1, f));
    EXPECT_FALSE(frames_fresh(true, 100, 100 + f / 2, f));
    EXPECT_FALSE(frames_fresh(false, 100, 101, f)) << "nothing converted on this device";
}

}  // namespace
}  // namespace tallowmere
