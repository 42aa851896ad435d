#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace tallowmere {
namespace {

constexpr double pi = 3.141592653589793;

// A sine of `hz` at 48 kHz through the resampler at a fixed step, fed and
// read in packets of `packet` frames, one channel or two (the second channel
// carries the same sine inverted). Returns channel `channel` of the output.
std::vector<double> through(double hz, double step, unsigned channels, std::size_t packet, unsigned channel = 0,
                            double seconds = 1.0) {
    Resampler r(channels);
    const auto total = static_cast<std::size_t>(seconds * 48000);
    std::vector<float> in(packet * channels), out(2 * packet * channels);
    std::vector<double> result;
    for (std::size_t start = 0; start < total; start += packet) {
        for (std::size_t i = 0; i < packet; ++i) {
            const float v = static_cast<float>(0.5 * std::sin(2 * pi * hz * static_cast<double>(start + i) / 48000));
            for (unsigned c = 0; c < channels; ++c) in[i * channels + c] = c % 2 ? -v : v;
        }
        r.push(in.data(), packet);
        const std::size_t n = r.pull(out.data(), out.size() / channels, step);
        for (std::size_t i = 0; i < n; ++i) result.push_back(out[i * channels + channel]);
    }
    return result;
}

// Signal to noise and distortion: the tone at the frequency it must have
// after the resampling (hz · step per output frame) fitted by least squares
// and removed; what remains is everything the resampler added.
double sinad_db(const std::vector<double>& y, double hz) {
    const std::size_t from = 200, n = y.size() - from;  // past the start from silence
    const double w = 2 * pi * hz / 48000;
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = std::cos(w * static_cast<double>(i)), s = std::sin(w * static_cast<double>(i));
        cc += c * c, ss += s * s, cs += c * s, yc += y[from + i] * c, ys += y[from + i] * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    double sig = 0, err = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = a * std::cos(w * static_cast<double>(i)) + b * std::sin(w * static_cast<double>(i));
        sig += f * f;
        err += (y[from + i] - f) * (y[from + i] - f);
    }
    return 10 * std::log10(sig / err);
}

TEST(Resampler, KeepsATonesPurityNearRatioOne) {
    struct Case {
        double hz, step, min_db;
    } cases[] = {
        {1000, 1.001, 90},  {1000, 0.999, 90},  {1000, 1.0, 90},  {1000, 1.0004, 90},
        {10000, 1.001, 70}, {10000, 0.999, 70}, {10000, 1.0, 70}, {10000, 0.9997, 70},
    };
    for (const Case& c : cases) {
        for (unsigned channels : {1u, 2u}) {
            const auto y = through(c.hz, c.step, channels, 480, channels - 1);
            const double db = sinad_db(y, c.hz * c.step);
            EXPECT_GE(db, c.min_db) << c.hz << " Hz at step " << c.step << ", " << channels << " channel(s)";
            RecordProperty("sinad_" + std::to_string(static_cast<int>(c.hz)), std::to_string(db));
        }
    }
}

TEST(Resampler, ConsumesInputAtTheStep) {
    // Over 2 s the output holds input / step frames, give or take the
    // frames the resampler holds back; its delay stays a window's width.
    for (double step : {0.998, 0.999, 1.0, 1.001, 1.002}) {
        const auto y = through(1000, step, 2, 441, 0, 2.0);
        const double input = std::ceil(2.0 * 48000 / 441) * 441;  // whole packets
        EXPECT_NEAR(static_cast<double>(y.size()), input / step, Resampler::half_taps + 2) << step;
    }
    Resampler r(2);
    std::vector<float> in(2 * 480, 0.25f), out(2 * 2000);
    r.push(in.data(), 480);
    EXPECT_EQ(r.pull(out.data(), 2000, 1.0), 480u - Resampler::half_taps);
    EXPECT_NEAR(r.held_frames(), Resampler::half_taps, 1e-9);
    EXPECT_FLOAT_EQ(out[2 * 400], 0.25f);  // no gain
    r.reset();
    EXPECT_EQ(r.pull(out.data(), 2000, 1.0), 0u);
}

TEST(Resampler, PacketSizesDoNotChangeTheOutput) {
    // The same sound in different packets gives the same frames: no state is
    // lost or repeated at a packet boundary.
    const auto a = through(1733.7, 1.0013, 2, 480, 1);
    const auto b = through(1733.7, 1.0013, 2, 37, 1);
    ASSERT_GE(b.size(), a.size() - 480);
    for (std::size_t i = 0; i + 480 < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << i;
}

}  // namespace
}  // namespace tallowmere
