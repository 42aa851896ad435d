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

std::vector<double> burst_delays(const std::vector<float>& in, const std::vector<float>& out, double rate,
                                 double max_ms) {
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
