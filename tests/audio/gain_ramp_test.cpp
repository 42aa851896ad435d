#include "audio/gain_ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tallowmere {
namespace {

// The gain frame by frame: a stream of ones through the ramp, two channels
// (both must get the same gain), cut into the packet sizes given.
std::vector<float> gains(GainRamp& ramp, const std::vector<std::size_t>& packets) {
    std::vector<float> out;
    for (std::size_t n : packets) {
        std::vector<float> frames(2 * n, 1.0f);
        ramp.apply(frames.data(), n, 2);
        for (std::size_t f = 0; f < n; ++f) {
            EXPECT_EQ(frames[2 * f], frames[2 * f + 1]) << "frame " << f;
            out.push_back(frames[2 * f]);
        }
    }
    return out;
}

TEST(GainRamp, MovesLinearlyFromTheOldGainToTheNewInFiveMilliseconds) {
    struct Case {
        float from, to;
        std::vector<std::size_t> packets;  // how the frames arrive
    };
    const Case cases[] = {
        {0.0f, 1.0f, {480}},                 // the fade in at the start
        {1.0f, 0.0f, {480}},                 // a mute, or the fade out at the end
        {0.25f, 0.5625f, {480}},             // a volume step up (0.5 → 0.75 on the wheel)
        {0.5625f, 0.25f, {7, 100, 1, 372}},  // and down, across packets of every size
        {1.0f, 0.25f, {240, 240}},           // a packet that ends with the ramp
    };
    for (const Case& c : cases) {
        GainRamp ramp(48000);
        ASSERT_EQ(ramp.ramp_frames(), 240u);
        if (c.from != 0.0f) {
            ramp.set_target(c.from);
            gains(ramp, {240});
        }
        ASSERT_EQ(ramp.current(), c.from);
        ramp.set_target(c.to);
        const std::vector<float> g = gains(ramp, c.packets);
        const float step = std::fabs(c.to - c.from) / 240.0f;
        float last = c.from;
        for (std::size_t f = 0; f < g.size(); ++f) {
            EXPECT_NEAR(std::fabs(g[f] - last), f < 240 ? step : 0.0f, 1e-6f)
                << c.from << " -> " << c.to << ", frame " << f;
            last = g[f];
        }
        EXPECT_EQ(g[239], c.to) << "the ramp ends exactly at the new gain";
        EXPECT_EQ(g.back(), c.to);
        EXPECT_TRUE(ramp.settled());
    }
}

TEST(GainRamp, AChangeDuringARampStartsFromWhereItHadGot) {
    GainRamp ramp(48000);
    ramp.set_target(1.0f);
    gains(ramp, {120});
    EXPECT_NEAR(ramp.current(), 0.5f, 1e-6f);
    ramp.set_target(0.0f);
    const std::vector<float> g = gains(ramp, {240});
    EXPECT_NEAR(g[0], 0.5f - 0.5f / 240, 1e-6f) << "no jump at the change";
    EXPECT_EQ(g[239], 0.0f);
}

TEST(GainRamp, SettledUnityLeavesSamplesUntouchedAndZeroSilences) {
    GainRamp ramp(48000);
    ramp.set_target(1.0f);
    gains(ramp, {240});
    std::vector<float> odd = {0.3f, -0.7f, 1e-30f, 0.1234567f};
    const std::vector<float> before = odd;
    ramp.apply(odd.data(), 2, 2);
    EXPECT_EQ(odd, before);
    ramp.set_target(0.0f);
    gains(ramp, {240});
    ramp.apply(odd.data(), 2, 2);
    EXPECT_EQ(odd, std::vector<float>(4, 0.0f));
}

// After a dry buffer the sound comes back with a fade in, not a step.
TEST(GainRamp, SilenceMakesTheNextSoundFadeIn) {
    GainRamp ramp(44100);
    EXPECT_EQ(ramp.ramp_frames(), 221u);
    ramp.set_target(0.25f);
    gains(ramp, {300});
    ramp.silence();
    const std::vector<float> g = gains(ramp, {221});
    EXPECT_NEAR(g[0], 0.25f / 221, 1e-6f);
    EXPECT_EQ(g.back(), 0.25f);
}

}  // namespace
}  // namespace tallowmere
