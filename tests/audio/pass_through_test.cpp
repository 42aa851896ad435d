// The pass-through against simulated clocks: a card delivering 10 ms
// packets at 48 kHz · (1 + drift), late by a varying amount and now and then
// in bursts, and an output that takes 10 ms at a time at exactly 48 kHz (as
// winepulse does); the audio thread reads the padding at every packet and
// every 2 ms between. The level must settle near its target for every drift the
// controller can follow, and then hold without losing or inserting sound.
#include "audio/pass_through.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tallowmere {
namespace {

constexpr std::uint32_t rate = 48000, period = 480;
constexpr double cap_ms = 40;

struct Figures {
    double lowest = 1e9, highest = 0;     // of the level's 1 s average, after settling
    double settled_after_s = -1;          // first time the average stayed in the band for good
    std::uint64_t dropped = 0;            // after settling
    std::uint32_t refills = 0, underruns = 0;
    double final_ppm = 0;
};

struct Stall {
    double at_s = -1, for_s = 0;  // the card delivers nothing for a while, then all at once
};

Figures simulate(double drift_ppm, double settle_s, double run_s, double band_ms, Stall stall = {}) {
    // One channel: the level's arithmetic does not depend on the channel
    // count, and the resampler's work halves (these are 20 minutes of sound;
    // the sanitizer build runs them too).
    PassThrough p(1, rate, level_target_ms(10, 10, cap_ms), cap_ms);
    std::vector<float> in(period, 0.1f), out;
    std::uint32_t seed = 12345;
    auto random = [&seed] {  // 0 … 1
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    const double packet_s = 0.01 / (1 + drift_ppm * 1e-6);
    double next_packet = 0.0, last_delivery = 0.0, next_period = 0.0037, late = -1, next_poll = 0.001;
    std::int64_t queued = 0;
    bool playing = false;
    Figures f;
    std::uint64_t dropped_at_settle = 0;
    std::uint32_t refills_at_settle = 0;
    double band_entered = -1;
    std::int64_t packet = 0;
    const double end = settle_s + run_s;
    while (next_packet < end || next_period < end) {
        // Late by 0–3 ms, one packet in 40 by 6 ms more (the next ones then
        // come in a burst); never out of order. The margin of the target
        // covers lateness up to about one capture period.
        if (late < 0) late = 0.003 * random() + (random() < 0.025 ? 0.006 : 0.0);
        double delivery = next_packet + late;
        if (stall.at_s >= 0 && next_packet >= stall.at_s && next_packet < stall.at_s + stall.for_s)
            delivery = stall.at_s + stall.for_s;
        delivery = std::max(delivery, last_delivery);
        if (next_poll < delivery && next_poll < next_period) {
            p.sample(static_cast<std::uint32_t>(queued), next_poll);
            next_poll += 0.002;
        } else if (delivery <= next_period) {
            late = -1;
            p.process(in.data(), period, static_cast<std::uint32_t>(queued), delivery, out);
            queued += static_cast<std::int64_t>(out.size());
            playing = playing || queued > 0;
            last_delivery = delivery;
            ++packet;
            next_packet = static_cast<double>(packet) * packet_s;
            const double t = delivery;
            if (t >= settle_s) {
                if (dropped_at_settle == 0 && refills_at_settle == 0 && f.lowest == 1e9) {
                    dropped_at_settle = p.counts().dropped_frames;
                    refills_at_settle = p.counts().refills;
                }
                f.lowest = std::min(f.lowest, p.control().average_ms());
                f.highest = std::max(f.highest, p.control().average_ms());
            }
            const bool in_band = std::abs(p.control().average_ms() - p.control().target_ms()) <= band_ms;
            if (!in_band) band_entered = -1;
            else if (band_entered < 0) band_entered = t;
        } else {
            if (playing && queued < period && next_period >= settle_s) ++f.underruns;
            queued = std::max<std::int64_t>(0, queued - period);
            next_period += 0.01;
        }
    }
    f.settled_after_s = band_entered;
    f.dropped = p.counts().dropped_frames - dropped_at_settle;
    f.refills = p.counts().refills - refills_at_settle;
    f.final_ppm = p.control().correction_ppm();
    return f;
}

TEST(PassThrough, TargetIsBothPeriodsAndAMarginUnderTheCap) {
    EXPECT_DOUBLE_EQ(level_target_ms(10, 10, 40), 22);
    EXPECT_DOUBLE_EQ(level_target_ms(3, 3, 40), 8);
    EXPECT_DOUBLE_EQ(level_target_ms(30, 20, 40), 40);
}

TEST(PassThrough, HoldsTheLevelAtEveryDriftItCanFollow) {
    for (double drift : {-1500.0, -1000.0, -300.0, 0.0, 300.0, 1000.0, 1500.0}) {
        SCOPED_TRACE(testing::Message() << drift << " ppm");
        const Figures f = simulate(drift, 60, 120, 3);
        EXPECT_GE(f.lowest, 22 - 3.0);
        EXPECT_LE(f.highest, 22 + 3.0);
        EXPECT_GE(f.settled_after_s, 0);
        EXPECT_LT(f.settled_after_s, 60);
        EXPECT_EQ(f.dropped, 0u);
        EXPECT_EQ(f.refills, 0u);
        EXPECT_EQ(f.underruns, 0u);
        EXPECT_NEAR(f.final_ppm, drift, 150);
    }
}

TEST(PassThrough, AfterAStallDropsOnlyOverTheCapAndRefillsOnce) {
    // 150 ms without packets: the output runs dry once, the buffer is
    // refilled once; then the backlog arrives at once and only what would
    // start playing later than the cap goes (the level then holds the cap
    // and the last packet). Afterwards the level is back in its band.
    const Figures f = simulate(300, 10, 60, 3, Stall{20, 0.15});
    EXPECT_EQ(f.refills, 1u);
    EXPECT_GT(f.dropped, 0u);
    EXPECT_LE(f.dropped, 150u * 48);
    EXPECT_LE(f.highest, cap_ms + 10);
    EXPECT_GE(f.settled_after_s, 20);
    EXPECT_LT(f.settled_after_s, 20 + 45);
}

TEST(PassThrough, AShortStallsBacklogIsTrimmedToTheRefillLevel) {
    // 30 ms without packets: the buffer runs dry and is refilled; the late
    // packets then arrive together. Played as they come they would hold the
    // level near the cap for seconds; trimmed, it stays near its target.
    for (double drift : {-1000.0, 0.0, 1000.0}) {
        SCOPED_TRACE(testing::Message() << drift << " ppm");
        const Figures f = simulate(drift, 10, 20, 3, Stall{20, 0.03});
        EXPECT_EQ(f.refills, 1u);
        EXPECT_GT(f.dropped, 0u);
        EXPECT_LE(f.dropped, 40u * 48);  // the stall and one packet
        EXPECT_LE(f.highest, 22 + 6.0);
        EXPECT_GE(f.lowest, 22 - 6.0);
    }
}

}  // namespace
}  // namespace tallowmere
