// The steering of the render buffer's level: a slow PI controller that
// turns the distance between the level's average over the last second and
// its target into a resampling correction in ppm. The level moves by the
// difference between the card's clock and the output's (1000 ppm is 1 ms of
// sound per second), so the correction that holds it is that difference.
// Plain values, one thread.
#pragma once

#include <cstddef>
#include <deque>

namespace tallowmere {

// The render buffer's level to aim at, as a time average: one capture period
// (a packet may arrive a whole period late), one render period (what the
// output takes at once) and a margin; never above `cap_ms`.
double level_target_ms(double capture_period_ms, double render_period_ms, double cap_ms);

inline constexpr double level_margin_ms = 2.0;
inline constexpr double max_correction_ppm = 2000.0;

class LevelControl {
public:
    explicit LevelControl(double target_ms) : target_ms_(target_ms) {}

    // One observation: the level `level_ms` held for the last `seconds`.
    void observe(double level_ms, double seconds);

    // Forgets the level's history (after a refill or a restart) but keeps
    // the correction it has learnt: the clocks are still what they were.
    void restart_average(double level_ms);

    double target_ms() const { return target_ms_; }
    // The level's average over the last second (time-weighted).
    double average_ms() const;
    // Positive when the card runs fast: the resampler then consumes
    // 1 + ppm·10⁻⁶ input frames per output frame. Within ±max_correction_ppm.
    double correction_ppm() const { return correction_; }
    double step() const { return 1.0 + correction_ * 1e-6; }

private:
    struct Sample {
        double level_ms, seconds;
    };
    double target_ms_;
    std::deque<Sample> history_;
    double history_seconds_ = 0;
    // Σ level·seconds over the history, kept as it changes: the average is
    // asked for at every reading (some 600 a second).
    double weighted_sum_ = 0;
    double integral_ = 0;    // ppm
    double correction_ = 0;  // ppm
};

}  // namespace tallowmere
