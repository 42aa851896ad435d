// The pass-through against simulated clocks: a card delivering 10 ms
// packets at 48 kHz · (1 + drift), late by a varying amount and now and then
// in bursts, and an output that takes 10 ms at a time at exactly 48 kHz (as
// winepulse does); the audio thread reads the padding at every packet and
// every 2 ms between. The level must settle near its target for every drift the
// controller can follow, and then hold without losing or inserting sound.
#include "audio/pass_through.h"

#include "../fakes/audio_driver/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tallowmere {
namespace {

constexpr std::uint32_t rate = 48000, period = 480;
constexpr double cap_ms = 40;

struct Figures {
    double lowest = 1e9, highest = 0;  // of the level's 1 s average, after settling
    double settled_after_s = -1;       // first time the average stayed in the band for good
    std::uint64_t dropped = 0;         // after settling
    std::uint32_t refills = 0, underruns = 0;
    double final_ppm = 0;
    double highest_target_ms = 0, final_target_ms = 0;
    // The correction when the first stall began, and its extremes during it.
    double stall_ppm_at_start = 0, stall_ppm_lowest = 1e9, stall_ppm_highest = -1e9;
};

struct Stall {
    double at_s = -1, for_s = 0;  // the card delivers nothing for a while, then all at once
    double every_s = 0;           // and again at this interval ...
    double until_s = 0;           // ... until then
};

// How the card's packets reach the audio thread.
enum class Delivery {
    // One packet per card period, late by a varying amount.
    Paced,
    // As winepulse hands them over: a 10 ms timer on the system's clock
    // passes on every whole period the card has made by then. A card 1000 ppm
    // fast thus arrives at exactly 48 kHz for 10 s and then with two packets
    // at once: its clock shows only in those extra packets.
    WineTimer,
};

struct Run {
    double drift_ppm = 0;
    double settle_s = 10, run_s = 60;
    double band_ms = 3;
    Stall stall{};
    Delivery delivery = Delivery::Paced;
    // How often the thread reads the level between packets: every 2 ms (a
    // timed wait under Wine), at a coarser timer's ticks (Windows' default
    // 15.6 ms), or never (only at the packets: 0).
    double poll_s = 0.002;
    // When set, the card plays a 1733.7 Hz tone and this receives what the
    // pass-through wrote, in order.
    std::vector<float>* played = nullptr;
};

constexpr double tone_hz = 1733.7;

Figures simulate(const Run& r) {
    const double drift_ppm = r.drift_ppm, settle_s = r.settle_s, run_s = r.run_s, band_ms = r.band_ms;
    const Stall stall = r.stall;
    // One channel: the level's arithmetic does not depend on the channel
    // count, and the resampler's work halves (these are 20 minutes of sound;
    // the sanitizer build runs them too).
    PassThrough p(1, rate, level_target_ms(10, 10, cap_ms), cap_ms);
    std::vector<float> in(period, 0.1f), out;
    std::uint64_t card_frames = 0;
    auto next_packet_data = [&] {
        if (r.played)
            for (std::uint32_t i = 0; i < period; ++i, ++card_frames)
                in[i] = static_cast<float>(
                    0.5 * std::sin(6.283185307179586 * tone_hz / rate * static_cast<double>(card_frames)));
        return in.data();
    };
    std::uint32_t seed = 12345;
    auto random = [&seed] {  // 0 … 1
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    const double packet_s = 0.01 / (1 + drift_ppm * 1e-6);
    double next_packet = 0.0, last_delivery = 0.0, next_period = 0.0037, late = -1, next_poll = 0.001;
    // WineTimer: the capture timer's next pass (its phase is not the
    // output's) and the card's packets handed over so far.
    double next_tick = 0.0061;
    std::int64_t handed_over = 0;
    std::int64_t queued = 0;
    bool playing = false;
    Figures f;
    std::uint64_t dropped_at_settle = 0;
    std::uint32_t refills_at_settle = 0;
    double band_entered = -1;
    std::int64_t packet = 0;
    const double end = settle_s + run_s;
    while (next_packet < end || next_period < end) {
        // Paced: late by 0–3 ms, one packet in 40 by 6 ms more (the next ones
        // then come in a burst); never out of order. The margin of the target
        // covers lateness up to about one capture period. WineTimer: the
        // timer's pass is late by 0–3 ms (the next one keeps its schedule).
        if (late < 0) late = 0.003 * random() + (r.delivery == Delivery::Paced && random() < 0.025 ? 0.006 : 0.0);
        const double due = r.delivery == Delivery::Paced ? next_packet : next_tick;
        double delivery = due + late;
        if (stall.at_s >= 0 && due >= stall.at_s && due < std::max(stall.until_s, stall.at_s + stall.for_s)) {
            const double into = stall.every_s > 0 ? std::fmod(due - stall.at_s, stall.every_s) : due - stall.at_s;
            if (into < stall.for_s) delivery = std::max(delivery, due - into + stall.for_s);
        }
        delivery = std::max(delivery, last_delivery);
        if (next_poll < delivery && next_poll < next_period) {
            const bool first_stall = stall.at_s >= 0 && next_poll >= stall.at_s && next_poll < stall.at_s + stall.for_s;
            if (first_stall && f.stall_ppm_lowest == 1e9) f.stall_ppm_at_start = p.control().correction_ppm();
            if (r.poll_s > 0) p.sample(static_cast<std::uint32_t>(queued), next_poll);
            if (first_stall) {
                f.stall_ppm_lowest = std::min(f.stall_ppm_lowest, p.control().correction_ppm());
                f.stall_ppm_highest = std::max(f.stall_ppm_highest, p.control().correction_ppm());
            }
            next_poll += r.poll_s > 0 ? r.poll_s : 0.002;
        } else if (delivery <= next_period) {
            late = -1;
            // The packets this delivery hands over.
            std::int64_t packets = 1;
            if (r.delivery == Delivery::WineTimer) {
                const auto made = static_cast<std::int64_t>(delivery / packet_s);
                packets = made - handed_over;
                handed_over = made;
                next_tick += 0.01;
            }
            for (std::int64_t k = 0; k < packets; ++k) {
                p.process(next_packet_data(), period, static_cast<std::uint32_t>(queued), delivery, out);
                queued += static_cast<std::int64_t>(out.size());
                if (r.played) r.played->insert(r.played->end(), out.begin(), out.end());
                ++packet;
            }
            playing = playing || queued > 0;
            last_delivery = delivery;
            next_packet = static_cast<double>(packet) * packet_s;
            const double t = delivery;
            if (t >= settle_s) {
                if (dropped_at_settle == 0 && refills_at_settle == 0 && f.lowest == 1e9) {
                    dropped_at_settle = p.counts().dropped_frames;
                    refills_at_settle = p.counts().refills;
                }
                f.lowest = std::min(f.lowest, p.control().average_ms());
                f.highest_target_ms = std::max(f.highest_target_ms, p.control().target_ms());
                f.highest = std::max(f.highest, p.control().average_ms());
            }
            const bool in_band = std::abs(p.control().average_ms() - p.control().target_ms()) <= band_ms;
            if (!in_band)
                band_entered = -1;
            else if (band_entered < 0)
                band_entered = t;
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
    f.final_target_ms = p.control().target_ms();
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
        const Figures f = simulate({.drift_ppm = drift, .settle_s = 60, .run_s = 120});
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

// A thread that wakes more often between packets (every 1 ms, where a
// high-resolution timer gives it) reads the level more often: the band holds
// as at 2 ms, for paced packets and for Wine's whole periods alike.
// (Readings only at Windows' default 15.6 ms ticks, or only at the packets,
// do not hold it at 1000 ppm: the level's average is then read at the
// packets' phase against the output's periods.)
TEST(PassThrough, HoldsItsBandWhenTheThreadWakesEveryMillisecond) {
    for (Delivery d : {Delivery::Paced, Delivery::WineTimer})
        for (double drift : {-1000.0, 0.0, 1000.0}) {
            SCOPED_TRACE(testing::Message()
                         << (d == Delivery::Paced ? "paced, " : "Wine's periods, ") << drift << " ppm");
            const Figures f = simulate({.drift_ppm = drift, .settle_s = 60, .run_s = 120, .delivery = d, .poll_s = 0.001});
            EXPECT_GE(f.lowest, 22 - 6.0);
            EXPECT_LE(f.highest, 22 + 6.0);
            EXPECT_EQ(f.underruns, 0u);
            EXPECT_EQ(f.dropped, 0u);
            if (d == Delivery::Paced) EXPECT_NEAR(f.final_ppm, drift, 150);
        }
}

TEST(PassThrough, FollowsACardWineHandsOverInWholePeriodsWithoutBendingItsPitch) {
    // Under winepulse the card's clock shows only in the extra (or missing)
    // packet every 10 ms / drift, so the level saws by a whole period. A
    // controller that chases each tooth reverses its correction sharply, and
    // every reversal bends the tone's phase (seen under Wine 8: 1–7 per two
    // minutes, each where the correction turned at full slew); the cut
    // detector of the end-to-end checks counts them as cuts. The played
    // sound must pass that detector, with nothing dropped or run dry.
    for (double drift : {-1000.0, -300.0, 0.0, 300.0, 1000.0}) {
        SCOPED_TRACE(testing::Message() << drift << " ppm");
        std::vector<float> played;
        const Figures f = simulate(
            {.drift_ppm = drift, .settle_s = 30, .run_s = 60, .delivery = Delivery::WineTimer, .played = &played});
        EXPECT_EQ(f.dropped, 0u);
        EXPECT_EQ(f.refills, 0u);
        EXPECT_EQ(f.underruns, 0u);
        EXPECT_GE(f.lowest, 22 - 6.0);
        EXPECT_LE(f.highest, 22 + 6.0);
        // The last 60 s of what was written.
        const std::size_t keep = 60 * rate;
        ASSERT_GT(played.size(), keep);
        played.erase(played.begin(), played.end() - static_cast<std::ptrdiff_t>(keep));
        const auto c = test::tone_continuity(played, rate, tone_hz, 960);
        EXPECT_TRUE(c.events.empty()) << c.events.size() << " events, the first at "
                                      << (c.events.empty() ? 0 : c.events.front().block * 20) << " ms";
    }
}

TEST(PassThrough, AfterAStallDropsOnlyOverTheCapAndRefillsOnce) {
    // 150 ms without packets: the output runs dry once, the buffer is
    // refilled once; then the backlog arrives at once and only what would
    // start playing later than the cap goes (the level then holds the cap
    // and the last packet). Afterwards the level is back in its band.
    const Figures f = simulate({.drift_ppm = 300, .settle_s = 10, .run_s = 60, .stall = {20, 0.15}});
    EXPECT_EQ(f.refills, 1u);
    EXPECT_GT(f.dropped, 0u);
    EXPECT_LE(f.dropped, 150u * 48);
    EXPECT_LE(f.highest, cap_ms + 10);
    EXPECT_GE(f.settled_after_s, 20);
    EXPECT_LT(f.settled_after_s, 20 + 45);
}

TEST(PassThrough, WhileTheCardIsSilentTheCorrectionHolds) {
    // The card's sound paused for 20 s (its source stopped): the buffer
    // runs dry and stays so. The correction the controller learnt stays
    // where it was instead of running to its rail, and once the sound is
    // back the level settles again as fast as at the start.
    for (double drift : {-1000.0, 1000.0}) {
        SCOPED_TRACE(testing::Message() << drift << " ppm");
        const Figures f = simulate({.drift_ppm = drift, .settle_s = 30, .run_s = 90, .stall = {40, 20}});
        EXPECT_NEAR(f.stall_ppm_at_start, drift, 150);
        EXPECT_NEAR(f.stall_ppm_lowest, f.stall_ppm_at_start, 50);
        EXPECT_NEAR(f.stall_ppm_highest, f.stall_ppm_at_start, 50);
        EXPECT_NEAR(f.final_ppm, drift, 150);
        EXPECT_EQ(f.refills, 1u);
    }
}

TEST(PassThrough, AShortStallsBacklogIsTrimmedToTheRefillLevel) {
    // 30 ms without packets: the buffer runs dry and is refilled; the late
    // packets then arrive together. Played as they come they would hold the
    // level near the cap for seconds; trimmed, it stays near its target
    // (raised one step by the dry buffer).
    for (double drift : {-1000.0, 0.0, 1000.0}) {
        SCOPED_TRACE(testing::Message() << drift << " ppm");
        const Figures f = simulate({.drift_ppm = drift, .settle_s = 10, .run_s = 20, .stall = {20, 0.03}});
        EXPECT_EQ(f.refills, 1u);
        EXPECT_GT(f.dropped, 0u);
        EXPECT_LE(f.dropped, 40u * 48);  // the stall and one packet
        EXPECT_DOUBLE_EQ(f.highest_target_ms, 22 + target_raise_ms);
        EXPECT_LE(f.highest, 22 + target_raise_ms + 6.0);
        EXPECT_GE(f.lowest, 22 - 6.0);
    }
}

TEST(PassThrough, StallsThatRecurRaiseTheTargetUntilTheyNoLongerRunItDryThenItSinksBack) {
    // 25 ms without packets every 4 s for a minute (a machine whose CPU is
    // taken away now and then; not in step with the output's periods): held
    // at the first target, 12 of the 15 ran the buffer dry, a gap each. The
    // target rises until they seldom do, stays under the cap by a period,
    // and two minutes after the last one is back where it started.
    const Figures f = simulate({.drift_ppm = 300,
                                .settle_s = 5,
                                .run_s = 220,
                                .stall = {.at_s = 10, .for_s = 0.025, .every_s = 3.9973, .until_s = 70}});
    EXPECT_LE(f.refills, 4u);
    EXPECT_GT(f.highest_target_ms, 22);
    EXPECT_LE(f.highest_target_ms, cap_ms - raised_target_below_cap_ms);
    EXPECT_DOUBLE_EQ(f.final_target_ms, 22);
    EXPECT_EQ(f.underruns, f.refills);
}

}  // namespace
}  // namespace tallowmere
