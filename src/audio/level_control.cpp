#include "audio/level_control.h"

#include <algorithm>
#include <cmath>

namespace tallowmere {

namespace {

// Gains: ppm per ms of level error and ppm per ms·s. The level moves by
// 10⁻³ ms/s per ppm, so these put both poles at 0.2/s (critically damped):
// in the drifting-clock simulation the level settles within half a minute.
// The correction moves at most slew_ppm_per_s: 2000 ppm is 3.5 cents of
// pitch, so even a full swing spread over a second and more is far below
// anything heard as wobble (a singer's vibrato is some 50 cents at 5 Hz).
// Its rate of change is limited too: a correction that turns at full slew
// puts a kink into the tone's phase that a listener does not hear but a
// phase-continuity check does (under Wine 8, 19 of 21 "cuts" of 0 frames in
// two minutes sat where the correction turned at full slew; winepulse's
// whole-period steps make the level's average wiggle, and the controller
// followed every wiggle). At 4000 ppm/s² a full reversal takes 0.75 s, and within the
// 0.1 s around a turn the correction moves by some 20 ppm.
constexpr double kp = 400.0;
constexpr double ki = 40.0;
constexpr double slew_ppm_per_s = 1500.0;
constexpr double accel_ppm_per_s2 = 4000.0;
constexpr double window_s = 1.0;
constexpr double integrate_within_ms = 3.0;

}  // namespace

double level_target_ms(double capture_period_ms, double render_period_ms, double cap_ms) {
    return std::min(capture_period_ms + render_period_ms + level_margin_ms, cap_ms);
}

void LevelControl::observe(double level_ms, double seconds) {
    if (!(seconds > 0) || !std::isfinite(level_ms)) return;
    if (count_ == history_.size()) drop_oldest();
    history_[(first_ + count_++) % history_.size()] = {level_ms, seconds};
    history_seconds_ += seconds;
    weighted_sum_ += level_ms * seconds;
    while (count_ > 1 && history_seconds_ - history_[first_].seconds >= window_s) drop_oldest();
    const double error = average_ms() - target_ms_;
    // The integral learns the clocks' difference. A large error (a refill,
    // a burst after a stall) is mostly the proportional part's to remove:
    // integrated at its full size it winds the integral up and overshoots
    // into an underrun on the other side. So the integral grows at most as
    // fast as a 3 ms error makes it, and not at all while the correction is
    // at its limit in the same direction.
    const double limited = std::clamp(error, -integrate_within_ms, integrate_within_ms);
    const bool saturated = std::fabs(kp * error + integral_) >= max_correction_ppm && limited * integral_ > 0;
    if (!saturated) integral_ = std::clamp(integral_ + ki * limited * seconds, -max_correction_ppm, max_correction_ppm);
    const double wanted = std::clamp(kp * error + integral_, -max_correction_ppm, max_correction_ppm);
    // The fastest rate from which the correction can still stop at
    // `wanted`, and no faster than the slew; reached within the acceleration.
    const double gap = wanted - correction_;
    const double aim = std::copysign(std::min(slew_ppm_per_s, std::sqrt(2 * accel_ppm_per_s2 * std::fabs(gap))), gap);
    const double turn = accel_ppm_per_s2 * seconds;
    rate_ = std::clamp(aim, rate_ - turn, rate_ + turn);
    correction_ = std::clamp(correction_ + rate_ * seconds, -max_correction_ppm, max_correction_ppm);
}

void LevelControl::drop_oldest() {
    const Sample& old = history_[first_];
    history_seconds_ -= old.seconds;
    weighted_sum_ -= old.level_ms * old.seconds;
    first_ = (first_ + 1) % history_.size();
    --count_;
}

void LevelControl::restart_average(double level_ms) {
    first_ = 0;
    count_ = 1;
    history_[0] = {level_ms, 1e-3};
    history_seconds_ = 1e-3;
    weighted_sum_ = level_ms * 1e-3;
}

double LevelControl::average_ms() const { return history_seconds_ > 0 ? weighted_sum_ / history_seconds_ : 0.0; }

}  // namespace tallowmere
