// Measurements on recorded sound (raw interleaved 32-bit float, as parecord
// writes with --format=float32le), for the audio end-to-end checks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tallowmere::test {

// One channel of a raw interleaved float file; nothing when unreadable.
std::optional<std::vector<float>> read_channel(const std::string& path, unsigned channels, unsigned channel);

struct ToneFigures {
    double frequency = 0;  // Hz, from zero crossings
    double rms = 0;
    double peak = 0;  // largest magnitude
};
ToneFigures tone_figures(const std::vector<float>& s, double rate);

// Delays from `in` to `out` of every tone burst in `in`, in ms: each burst
// (found by its envelope) is cross-correlated with `out` over 0 … max_ms.
std::vector<double> burst_delays(const std::vector<float>& in, const std::vector<float>& out, double rate, double max_ms);

// Continuity of a steady tone of `frequency` Hz, block by block. Every block
// of `block` frames gets a least-squares fit of the tone (its frequency taken
// from the neighbouring blocks, so a slow drift or a resampler's correction
// is followed); a block is bad when the phase steps against its neighbours,
// when the fit leaves a residue, or when it is silent. Runs of bad blocks are
// one event each. A tone whose period divides no packet length leaves a
// phase step at every lost or repeated frame: a 1 kHz tone would hide a
// 10 ms cut (exactly ten periods).
struct ContinuityEvent {
    std::size_t block = 0;  // first bad block
    std::size_t blocks = 0;
    bool silent = false;  // a gap: some block of the run had (almost) no tone
    double step = 0;      // phase step over the run, radians in (-pi, pi]
};
struct Continuity {
    std::size_t blocks = 0;
    double amplitude = 0;  // median fitted amplitude
    std::vector<ContinuityEvent> events;
};
Continuity tone_continuity(const std::vector<float>& s, double rate, double frequency, std::size_t block);

// Events of two channels merged where they overlap (within one block): one
// list of cuts. `silent` when either was silent.
std::vector<ContinuityEvent> merge_events(const std::vector<ContinuityEvent>& a, const std::vector<ContinuityEvent>& b);

// The number of frames m in [-limit, limit] (positive: lost, negative:
// inserted) that best explains the phase steps `step_a` at `fa` Hz and
// `step_b` at `fb` Hz.
long frames_of_steps(double step_a, double fa, double step_b, double fb, double rate, long limit);

}  // namespace tallowmere::test
