// A small band-limited resampler for the pass-through: it turns the card's
// sound into the output's at a ratio close to 1 that the level controller
// steers, so that a card whose clock runs a little fast or slow neither
// fills the render buffer up to its limit nor drains it.
//
// Windowed-sinc interpolation (Kaiser window, 2 × 24 taps) from a table of
// 256 fractional delays, linearly interpolated between neighbouring delays.
// Interleaved 32-bit float frames; any number of channels. Plain values,
// one thread.
#pragma once

#include <cstddef>
#include <vector>

namespace tallowmere {

class Resampler {
public:
    explicit Resampler(unsigned channels);

    // Forgets all sound: the next output starts from silence again.
    void reset();

    // Room for pushes of up to `frames` frames between pulls, so that
    // neither push nor pull allocates from then on.
    void reserve(std::size_t frames);

    // Appends `frames` interleaved frames of input.
    void push(const float* in, std::size_t frames);

    // Writes up to `max_frames` output frames, each `step` input frames
    // after the one before (step > 1 consumes the input faster: fewer output
    // frames than input frames). Returns the frames written. `step` must lie
    // in [0.5, 2].
    std::size_t pull(float* out, std::size_t max_frames, double step);

    // Input frames pushed but not yet passed by the read position: the
    // sound the resampler holds (its delay) in input frames.
    double held_frames() const;

    unsigned channels() const { return channels_; }

    static constexpr int half_taps = 24;
    static constexpr int phases = 256;

private:
    unsigned channels_;
    std::vector<float> input_;  // interleaved, the frames still needed
    std::vector<double> wide_;  // the sums of one output frame beyond 16 channels
    double position_ = 0;       // of the next output frame, in frames of input_
};

}  // namespace tallowmere
