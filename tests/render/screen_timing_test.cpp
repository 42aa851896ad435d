/*
 * Checks how ScreenTiming pairs each present's arrival time with later frame statistics to get the
 * delay until the picture was on screen. presented() records a present number and its arrival in
 * ticks; displayed() looks that number up, works out when its refresh happened and returns
 * milliseconds, or nothing if the sample can't be used. A successful match also uses up that
 * present and the older ones.
 */
#include "render/screen_timing.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

constexpr std::int64_t kFrequency = 10'000'000;  // Wine's and Windows' usual 10 MHz
constexpr std::int64_t kRefresh = kFrequency / 60;
constexpr std::int64_t kAsked = 100'000'000;  // the statistics are asked for later than every sample here

TEST(ScreenTiming, DelayRunsFromArrivalToTheRefreshThatShowedThePicture) {
    struct Case {
        const char* what;
        // In order: present number, the refresh that showed it, the refresh sampled, and the
        // sample's time in ticks.
        FrameStatistics stats;
        std::int64_t refresh_ticks;
        // Second case: the sample is two refreshes late, so 2 * kRefresh is taken off its time,
        // leaving 1,050,000. Minus the arrival at 1,000,000 that is 50,000 ticks, or 5 ms at 10
        // MHz.
        std::optional<double> delay_ms;
    } cases[] = {
        {"shown at the sampled refresh", {5, 100, 100, 1'050'000}, kRefresh, 5.0},
        {"shown two refreshes before the sample", {5, 98, 100, 1'050'000 + 2 * kRefresh}, kRefresh, 5.0},
        {"before the sample, period unknown", {5, 98, 100, 1'050'000}, 0, std::nullopt},
        {"a refresh before the arrival", {5, 100, 100, 999'999}, kRefresh, std::nullopt},
        {"implausibly far back", {5, 1, 1000, 1'050'000}, kRefresh, std::nullopt},
        {"a present without a new picture", {6, 100, 100, 1'050'000}, kRefresh, std::nullopt},
        {"a refresh after the statistics were asked for (made up)", {5, 100, 100, kAsked + 1}, kRefresh, std::nullopt},
    };
    for (const Case& c : cases) {
        ScreenTiming t;
        t.presented(5, 1'000'000);
        const std::optional<double> d = t.displayed(c.stats, kAsked, c.refresh_ticks, kFrequency);
        // ASSERT leaves the test on a mismatch, so the expected value is read below only when it
        // exists.
        ASSERT_EQ(d.has_value(), c.delay_ms.has_value()) << c.what;
        if (d) EXPECT_NEAR(*d, *c.delay_ms, 1e-9) << c.what;
    }
}

TEST(ScreenTiming, EachPictureCountsOnceAndReplacedOnesNever) {
    ScreenTiming t;
    t.presented(1, 0);
    t.presented(2, 100'000);
    t.presented(3, 200'000);
    // Present 2 reached the screen: 1 was replaced before any refresh.
    EXPECT_TRUE(t.displayed({2, 10, 10, 300'000}, kAsked, kRefresh, kFrequency));
    EXPECT_FALSE(t.displayed({2, 10, 11, 300'000 + kRefresh}, kAsked, kRefresh, kFrequency)) << "counted twice";
    EXPECT_FALSE(t.displayed({1, 10, 10, 300'000}, kAsked, kRefresh, kFrequency)) << "a replaced picture";
    // Matching present 2 must leave the newer 3 pending: 400,000 - 200,000 ticks is 20 ms.
    const std::optional<double> third = t.displayed({3, 11, 11, 400'000}, kAsked, kRefresh, kFrequency);
    ASSERT_TRUE(third);
    EXPECT_NEAR(*third, 20.0, 1e-9);
}

TEST(ScreenTiming, CountsWrapAndAResetForgetsWhatIsPending) {
    ScreenTiming t;
    t.presented(0xFFFF'FFFFu, 0);
    t.presented(0u, 100'000);
    EXPECT_TRUE(t.displayed({0u, 0u, 1u, kRefresh + 200'000}, kAsked, kRefresh, kFrequency))
        << "the refresh counter wrapped between the present and the sample";
    EXPECT_FALSE(t.displayed({0xFFFF'FFFFu, 0, 0, 200'000}, kAsked, kRefresh, kFrequency))
        << "the present before the wrap was replaced";
    t.presented(1u, 300'000);
    t.reset();
    EXPECT_FALSE(t.displayed({1u, 5, 5, 400'000}, kAsked, kRefresh, kFrequency));
    // Unsigned subtraction carries across the wrap: 1 - 0xFFFFFFFF is 2 modulo 2^32.
    EXPECT_EQ(presents_outstanding(1u, 0xFFFF'FFFFu), 2u);
}

TEST(ScreenTiming, HoldsOnlyTheLastFewPresents) {
    ScreenTiming t;
    for (std::uint32_t i = 1; i <= 20; ++i) t.presented(i, i * 1000);
    // Asked before present 20, since matching 20 would drop the older ones anyway and hide the
    // capacity limit.
    EXPECT_FALSE(t.displayed({3, 1, 1, 100'000}, kAsked, kRefresh, kFrequency)) << "no longer held";
    EXPECT_TRUE(t.displayed({20, 1, 1, 100'000}, kAsked, kRefresh, kFrequency));
}

}  // namespace
}  // namespace tallowmere
