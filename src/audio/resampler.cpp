#include "audio/resampler.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tallowmere {

namespace {

constexpr int taps = 2 * Resampler::half_taps;
constexpr double pi = 3.141592653589793;
// Cut-off at 0.46 of the rate (22 kHz at 48 kHz): the ratio stays within a
// few thousandths of 1, so nothing near the cut-off needs to be removed for
// aliasing; the window's roll-off starts above the audible band.
constexpr double cutoff = 0.46;
constexpr double kaiser_beta = 9.0;

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// table[p][t]: the weight of input frame floor(pos) + t - half_taps + 1 for
// a fractional position p / phases; one extra row so that row p + 1 exists
// for the interpolation. Each row sums to 1 (no gain at DC).
using Table = std::array<std::array<float, taps>, Resampler::phases + 1>;

const Table& table() {
    static const Table t = [] {
        Table r{};
        const double norm = bessel_i0(kaiser_beta);
        for (int p = 0; p <= Resampler::phases; ++p) {
            const double frac = static_cast<double>(p) / Resampler::phases;
            double row[taps];
            double sum = 0;
            for (int k = 0; k < taps; ++k) {
                const double x = static_cast<double>(k - Resampler::half_taps + 1) - frac;
                const double arg = 2 * cutoff * x;
                const double sinc = arg == 0 ? 1 : std::sin(pi * arg) / (pi * arg);
                const double w = x / Resampler::half_taps;
                const double window = std::fabs(w) >= 1 ? 0 : bessel_i0(kaiser_beta * std::sqrt(1 - w * w)) / norm;
                row[k] = sinc * window;
                sum += row[k];
            }
            for (int k = 0; k < taps; ++k)
                r[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = static_cast<float>(row[k] / sum);
        }
        return r;
    }();
    return t;
}

}  // namespace

Resampler::Resampler(unsigned channels) : channels_(channels == 0 ? 1 : channels) {
    if (channels_ > 16) wide_.resize(channels_);
    reset();
}

void Resampler::reserve(std::size_t frames) {
    // What a pull leaves (the window's history and a frame) and a push.
    input_.reserve((2 * static_cast<std::size_t>(half_taps) + 2 + frames) * channels_);
}

void Resampler::reset() {
    // Silence ahead of the first frame, so that the first output frame has
    // its full window of history; the delay this adds is half_taps frames.
    input_.assign(static_cast<std::size_t>(half_taps) * channels_, 0.0f);
    position_ = half_taps;
}

void Resampler::push(const float* in, std::size_t frames) { input_.insert(input_.end(), in, in + frames * channels_); }

std::size_t Resampler::pull(float* out, std::size_t max_frames, double step) {
    const Table& t = table();
    const std::size_t have = input_.size() / channels_;
    std::size_t n = 0;
    double acc[16];
    double* sum = channels_ > 16 ? wide_.data() : acc;
    while (n < max_frames) {
        const double whole = std::floor(position_);
        const auto i = static_cast<std::size_t>(whole);
        // The last tap reads frame i + half_taps.
        if (i + half_taps >= have) break;
        const double phase = (position_ - whole) * phases;
        const int p = static_cast<int>(phase);
        const float a = static_cast<float>(phase - p);
        const float* r0 = t[static_cast<std::size_t>(p)].data();
        const float* r1 = t[static_cast<std::size_t>(p) + 1].data();
        for (unsigned c = 0; c < channels_; ++c) sum[c] = 0;
        const float* x = input_.data() + (i + 1 - half_taps) * channels_;
        for (int k = 0; k < taps; ++k) {
            const double w = r0[k] + a * (r1[k] - r0[k]);
            for (unsigned c = 0; c < channels_; ++c) sum[c] += w * x[k * channels_ + c];
        }
        for (unsigned c = 0; c < channels_; ++c) out[n * channels_ + c] = static_cast<float>(sum[c]);
        ++n;
        position_ += step;
    }
    // Drops the frames no later output can reach.
    const double first_needed = std::floor(position_) + 1 - half_taps;
    if (first_needed > 0) {
        const auto drop = std::min(static_cast<std::size_t>(first_needed), have);
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop * channels_));
        position_ -= static_cast<double>(drop);
    }
    return n;
}

double Resampler::held_frames() const { return static_cast<double>(input_.size() / channels_) - position_; }

}  // namespace tallowmere
