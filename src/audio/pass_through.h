// One captured packet's way to the render buffer: resampled at the level
// controller's step, preceded by silence when the buffer had run dry (so it
// refills to the target once instead of playing packet by packet from
// empty), and cut only where the level would pass the hard cap. Plain
// values; the WASAPI side feeds the padding in and writes what comes out.
// One thread (the audio thread).
//
// The target starts at both periods and a margin, the shortest level that
// plays a card without underruns on a machine that keeps its timers. A
// machine that does not (a busy one, or a virtual one whose CPU time is
// taken away now and then) runs the buffer dry at that level again and
// again: each dry buffer raises the target a step, and a minute without one
// lets it sink back slowly. So the delay is the shortest that has held
// lately, not the shortest that holds on an idle machine.
//
// The level steered is the render buffer's padding averaged over time, from
// readings at every write and in between. Readings at the writes alone would
// not do: winepulse takes the sound out in whole 10 ms periods, so the
// padding just after a write reads 10 ms more or less depending on whether
// the output's period fell just before or just after it — a phase that
// drifts with the clocks' difference and that says nothing about the margin
// against an underrun. The time average does not jump at that crossing.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/level_control.h"
#include "audio/resampler.h"

namespace tallowmere {

// After a refill, a backlog arriving within this long is trimmed to the
// refill's level (a stalled card's late packets come within a few ms).
inline constexpr double backlog_window_s = 0.05;
// A packet this late (five capture periods) means the card's sound has
// stopped for now: the level control holds until the next one.
inline constexpr double stall_hold_s = 0.05;

struct PassThroughCounts {
    std::uint64_t dropped_frames = 0;  // thrown away at the cap
    std::uint32_t refills = 0;         // dry buffers refilled (the start included)
    // The padding and the frames to write at the last drop, for diagnosis.
    std::uint32_t last_drop_padding = 0, last_drop_frames = 0;
};

class PassThrough {
public:
    // `target_ms` from level_target_ms; `cap_ms` the hard limit. With
    // `max_packet_frames`, every buffer is sized for packets up to that
    // long now, and process() of such packets never allocates (given an
    // `out` of max_out_frames() capacity); longer ones are the caller's to
    // cut into pieces.
    PassThrough(unsigned channels, std::uint32_t sample_rate, double target_ms, double cap_ms,
                std::uint32_t max_packet_frames = 0);

    // The most frames one process() of a packet up to max_packet_frames can give.
    std::size_t max_out_frames() const;
    std::uint32_t max_packet_frames() const { return max_packet_; }

    // A packet of `frames` interleaved float frames (`in` null: silence)
    // arriving while the render buffer holds `padding` frames. `out`
    // receives the frames to write now (interleaved, possibly none).
    // `now_s` is a steady clock in seconds.
    void process(const float* in, std::uint32_t frames, std::uint32_t padding, double now_s, std::vector<float>& out);

    // Frames of silence that lead the last process()'s output (a refill's).
    std::uint32_t last_refill_frames() const { return last_refill_frames_; }

    // The oldest `frames` of the last process()'s output did not fit the
    // render buffer after all and were dropped: the sound among them
    // counted as dropped, and the level reading made lower by as much.
    void trimmed(std::uint32_t frames);

    // A reading of the padding between packets.
    void sample(std::uint32_t padding, double now_s);

    const LevelControl& control() const { return control_; }
    const PassThroughCounts& counts() const { return counts_; }
    // The level steered to now (it rises after dry buffers).
    std::uint32_t target_frames() const;
    std::uint32_t cap_frames() const { return cap_frames_; }

private:
    unsigned channels_;
    std::uint32_t rate_;
    std::uint32_t max_packet_ = 0;
    std::uint32_t cap_frames_;
    double base_target_ms_, highest_target_ms_;
    Resampler resampler_;
    LevelControl control_;
    PassThroughCounts counts_;
    bool started_ = false;
    double level_ms_ = 0;     // the last reading
    double reading_s_ = 0;    // and when it was taken
    double refilled_s_ = -1;  // the last refill (the start included)
    double last_packet_s_ = 0;
    double raised_s_ = -1;  // the last time a dry buffer raised the target
    std::uint32_t last_refill_frames_ = 0;
    std::vector<float> scratch_;
};

}  // namespace tallowmere
