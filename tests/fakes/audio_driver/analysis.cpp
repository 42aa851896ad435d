#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tallowmere::test {

std::optional<std::vector<float>> read_channel(const std::string& path, unsigned channels, unsigned channel) {
    if (channels == 0 || channel >= channels) return std::nullopt;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<float> out;
    std::vector<float> frame(channels);
    while (std::fread(frame.data(), sizeof(float), channels, f) == channels) out.push_back(frame[channel]);
    std::fclose(f);
    return out;
}

ToneFigures tone_figures(const std::vector<float>& s, double rate) {
    ToneFigures t;
    if (s.empty()) return t;
    double sum = 0;
    std::size_t crossings = 0, first = 0, last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        sum += double{s[i]} * s[i];
        t.peak = std::max(t.peak, std::fabs(double{s[i]}));
        if (i > 0 && s[i - 1] < 0 && s[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    t.rms = std::sqrt(sum / static_cast<double>(s.size()));
    if (crossings > 1) t.frequency = static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
    return t;
}

std::vector<double> burst_delays(const std::vector<float>& in, const std::vector<float>& out, double rate, double max_ms) {
    std::vector<double> delays;
    const auto n = in.size();
    if (n == 0 || out.size() < n) return delays;
    // Envelope in 1 ms blocks; a burst is a run of blocks above a quarter of
    // the loudest block.
    const std::size_t block = static_cast<std::size_t>(rate / 1000);
    std::vector<double> env(n / block);
    for (std::size_t b = 0; b < env.size(); ++b)
        for (std::size_t i = 0; i < block; ++i) env[b] = std::max(env[b], std::fabs(double{in[b * block + i]}));
    const double loudest = env.empty() ? 0 : *std::max_element(env.begin(), env.end());
    if (loudest <= 0) return delays;
    const std::size_t max_lag = static_cast<std::size_t>(max_ms * rate / 1000);
    std::size_t b = 0;
    while (b < env.size()) {
        if (env[b] < loudest / 4) {
            ++b;
            continue;
        }
        std::size_t e = b;
        while (e < env.size() && env[e] >= loudest / 4) ++e;
        // A burst whose recording dips for a moment (the recorder was late
        // on a loaded machine: seen as one burst counted twice, 7 delays for
        // 6 bursts) is still one burst: runs less than 50 ms apart belong
        // together. The bursts themselves are 260 ms apart.
        for (std::size_t next = e; next < env.size() && next < e + 50; ++next) {
            if (env[next] < loudest / 4) continue;
            e = next;
            while (e < env.size() && env[e] >= loudest / 4) ++e;
            next = e;
        }
        const std::size_t from = (b > 5 ? b - 5 : 0) * block;
        const std::size_t to = std::min(n, (e + 5) * block);
        b = e;
        if (to + max_lag > out.size()) break;  // its echo may lie past the recording
        double best = 0;
        std::size_t best_lag = 0;
        for (std::size_t lag = 0; lag <= max_lag; ++lag) {
            double c = 0;
            for (std::size_t i = from; i < to; ++i) c += double{in[i]} * out[i + lag];
            if (c > best) {
                best = c;
                best_lag = lag;
            }
        }
        if (best > 0) delays.push_back(static_cast<double>(best_lag) * 1000.0 / rate);
    }
    return delays;
}

}  // namespace tallowmere::test

namespace tallowmere::test {

namespace {

constexpr double two_pi = 6.283185307179586;

double wrap(double x) {
    x = std::fmod(x + two_pi / 2, two_pi);
    if (x <= 0) x += two_pi;
    return x - two_pi / 2;
}

struct Fit {
    double amplitude = 0, phase = 0, residue = 0;  // residue: rms left over / rms of the fit
};

// a·cos(w t) + b·sin(w t) + c over the block, t counted from its centre.
Fit fit_block(const float* x, std::size_t n, double w) {
    double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, xc = 0, xs = 0, x1 = 0;
    const double mid = (static_cast<double>(n) - 1) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) - mid;
        const double c = std::cos(w * t), s = std::sin(w * t);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        c1 += c;
        s1 += s;
        xc += x[i] * c;
        xs += x[i] * s;
        x1 += x[i];
    }
    // 3×3 normal equations by Cramer's rule.
    const double m[3][3] = {{cc, cs, c1}, {cs, ss, s1}, {c1, s1, static_cast<double>(n)}};
    const double r[3] = {xc, xs, x1};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    if (d == 0) return {};
    double sol[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? r[i] : m[i][j];
        sol[k] = det(mk) / d;
    }
    Fit f;
    f.amplitude = std::hypot(sol[0], sol[1]);
    f.phase = std::atan2(-sol[1], sol[0]);  // x ≈ A cos(w t + phase)
    double left = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) - mid;
        const double e = x[i] - (sol[0] * std::cos(w * t) + sol[1] * std::sin(w * t) + sol[2]);
        left += e * e;
    }
    const double fitted_rms = f.amplitude / std::sqrt(2.0);
    f.residue = fitted_rms > 0 ? std::sqrt(left / static_cast<double>(n)) / fitted_rms : 1e9;
    return f;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The line through y[a, b) by Theil and Sen (the median of the pairwise
// slopes, then the median intercept), read at `at`: a straight trend without
// the lag of a median, and no more moved by a cut's one or two wild steps.
double robust_line_at(const std::vector<double>& y, std::size_t a, std::size_t b, std::size_t at) {
    std::vector<double> slopes;
    for (std::size_t i = a; i < b; ++i)
        for (std::size_t j = i + 1; j < b; ++j) slopes.push_back((y[j] - y[i]) / static_cast<double>(j - i));
    const double slope = median(std::move(slopes));
    std::vector<double> at_values;
    for (std::size_t i = a; i < b; ++i)
        at_values.push_back(y[i] + slope * (static_cast<double>(at) - static_cast<double>(i)));
    return median(std::move(at_values));
}

}  // namespace

Continuity tone_continuity(const std::vector<float>& s, double rate, double frequency, std::size_t block) {
    Continuity out;
    if (block == 0 || rate <= 0) return out;
    const std::size_t n = s.size() / block;
    out.blocks = n;
    if (n < 3) return out;
    const double w0 = two_pi * frequency / rate;
    const double advance = w0 * static_cast<double>(block);
    // First pass at the nominal frequency: the phase at each block's centre,
    // and its step to the next block beyond the nominal advance.
    std::vector<Fit> first(n);
    for (std::size_t k = 0; k < n; ++k) first[k] = fit_block(s.data() + k * block, block, w0);
    std::vector<double> step(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) step[k] = wrap(first[k + 1].phase - first[k].phase - advance);
    std::vector<double> amps(n);
    for (std::size_t k = 0; k < n; ++k) amps[k] = first[k].amplitude;
    out.amplitude = median(amps);
    // Silence is judged against the tone's level where it plays, not the
    // median: in a recording that is silent for half its blocks or more
    // (seen under Wine on a machine whose CPUs were taken away a third of
    // the time) the median falls towards zero and the gaps stop counting.
    std::vector<double> sorted(amps);
    std::sort(sorted.begin(), sorted.end());
    const double level = sorted[sorted.size() * 9 / 10];

    // The local frequency offset: the median step of the neighbours. Near
    // either end, where they lie on one side only, their median stands for
    // a step some 6 blocks away; while the correction slews (1500 ppm/s at
    // most) that is some 180 ppm off, a 0.04 rad step at 1733.7 Hz, and a
    // cut that lost nothing was counted in a window's first or last block.
    // There the trend of the nearest full window is read off at the step.
    constexpr std::size_t half = 12, width = 2 * half + 1;
    const std::size_t steps = n - 1;
    std::vector<double> local(steps);
    for (std::size_t k = 0; k < steps; ++k) {
        if (k >= half && k + half < steps) {
            local[k] = median(std::vector<double>(step.begin() + static_cast<std::ptrdiff_t>(k - half),
                                                  step.begin() + static_cast<std::ptrdiff_t>(k + half + 1)));
        } else {
            const std::size_t a = k < half ? 0 : steps - std::min(width, steps);
            local[k] = robust_line_at(step, a, std::min(steps, a + width), k);
        }
    }
    // Thresholds: 0.03 rad is a fifth of one frame at 1234.5 Hz; a clean
    // tone through a resampler stays far below either.
    constexpr double step_limit = 0.03, residue_limit = 0.02, silent_fraction = 0.1;
    std::vector<char> bad(n, 0), silent(n, 0);
    std::vector<double> jump(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const double dev = k + 1 < n ? local[k] : local[n - 2];
        const double w = w0 + dev / static_cast<double>(block);
        const Fit f = fit_block(s.data() + k * block, block, w);
        // Silence of 2.5 ms or more anywhere in the block (a period of
        // either tone is shorter) counts as a gap.
        bool quiet = f.amplitude < silent_fraction * level;
        constexpr std::size_t window = 120;
        for (std::size_t w0i = 0; !quiet && w0i + window <= block; w0i += window / 2) {
            float peak = 0;
            for (std::size_t i = 0; i < window; ++i) peak = std::max(peak, std::fabs(s[k * block + w0i + i]));
            quiet = peak < silent_fraction * level;
        }
        if (quiet) {
            bad[k] = silent[k] = 1;
        } else if (f.residue > residue_limit) {
            bad[k] = 1;
        }
        if (k + 1 < n) {
            jump[k] = wrap(step[k] - local[k]);
            if (std::fabs(jump[k]) > step_limit) bad[k] = 1;
        }
    }
    for (std::size_t k = 0; k < n;) {
        if (!bad[k]) {
            ++k;
            continue;
        }
        ContinuityEvent e;
        e.block = k;
        double total = 0;
        while (k < n && bad[k]) {
            e.silent = e.silent || silent[k];
            total += jump[k];
            ++k;
            ++e.blocks;
        }
        e.step = wrap(total);
        out.events.push_back(e);
    }
    return out;
}

std::vector<ContinuityEvent> merge_events(const std::vector<ContinuityEvent>& a, const std::vector<ContinuityEvent>& b) {
    std::vector<ContinuityEvent> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.block < y.block; });
    std::vector<ContinuityEvent> out;
    for (const auto& e : all) {
        if (!out.empty() && e.block <= out.back().block + out.back().blocks + 1) {
            auto& o = out.back();
            o.blocks = std::max(o.block + o.blocks, e.block + e.blocks) - o.block;
            o.silent = o.silent || e.silent;
            continue;
        }
        out.push_back(e);
    }
    return out;
}

long frames_of_steps(double step_a, double fa, double step_b, double fb, double rate, long limit) {
    long best = 0;
    double best_err = 1e9;
    for (long m = -limit; m <= limit; ++m) {
        const double ea = wrap(step_a - two_pi * fa * static_cast<double>(m) / rate);
        const double eb = wrap(step_b - two_pi * fb * static_cast<double>(m) / rate);
        const double err = std::fabs(ea) + std::fabs(eb);
        if (err < best_err) {
            best_err = err;
            best = m;
        }
    }
    return best;
}

}  // namespace tallowmere::test
