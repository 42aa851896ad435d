// The gain applied to the card's sound on its way to the speakers, moved
// from one value to the next over a few milliseconds: a gain that jumps
// between two samples (a volume step, a mute, the sound starting or
// stopping in mid-waveform) is heard as a click. Plain values; one thread
// (the audio thread).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tallowmere {

class GainRamp {
public:
    static constexpr double ramp_s = 0.005;

    // At gain 0, so that the first sound fades in.
    explicit GainRamp(std::uint32_t sample_rate = 48000) noexcept { reset(sample_rate); }
    // Back to gain 0 at another rate, nothing under way.
    void reset(std::uint32_t sample_rate) noexcept;
    // From the gain reached so far to `gain` over ramp_s, linear in
    // amplitude; the last frame of the ramp is exactly `gain`. The same
    // target again changes nothing.
    void set_target(float gain) noexcept;
    // Down to 0 at once (the buffer ran dry: what follows fades in).
    void silence() noexcept;

    float current() const noexcept { return current_; }
    float target() const noexcept { return target_; }
    bool settled() const noexcept { return left_ == 0; }
    std::uint32_t frames_left() const noexcept { return left_; }
    std::uint32_t ramp_frames() const noexcept { return frames_; }

    // Multiplies `frames` interleaved frames of `channels` in place, each
    // frame by the gain of its moment. A settled unity gain leaves the
    // samples untouched.
    void apply(float* data, std::size_t frames, unsigned channels) noexcept;

private:
    std::uint32_t frames_ = 240;  // frames of one ramp
    std::uint32_t left_ = 0;      // frames still to go in the ramp under way
    float start_ = 0.0f, target_ = 0.0f, current_ = 0.0f;
};

}  // namespace tallowmere
