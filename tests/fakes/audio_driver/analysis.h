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
    double peak = 0;       // largest magnitude
};
ToneFigures tone_figures(const std::vector<float>& s, double rate);

// Delays from `in` to `out` of every tone burst in `in`, in ms: each burst
// (found by its envelope) is cross-correlated with `out` over 0 … max_ms.
std::vector<double> burst_delays(const std::vector<float>& in, const std::vector<float>& out, double rate,
                                 double max_ms);

}  // namespace tallowmere::test
