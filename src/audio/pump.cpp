/*
 * Stateless arithmetic on values and buffers the caller owns. The stream picks a SampleKind once
 * at its open, and that kind then decides how raw bytes are read and written. Captured 16-bit
 * samples become floats on the way in and 16-bit again on the way out; in between, plan_packet
 * settles how many of the oldest frames are cut.
 */
#include "audio/pump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tallowmere {

std::optional<SampleKind> sample_kind(const MixFormat& f) {
    const bool is_float = f.format_tag == wave_format_ieee_float ||
                          (f.format_tag == wave_format_extensible && f.float_subformat);
    if (is_float && f.bits_per_sample == 32) return SampleKind::Float32;
    if (f.bits_per_sample == 16) return SampleKind::Int16;
    return std::nullopt;
}

PumpPlan plan_packet(std::uint32_t buffer, std::uint32_t padding, std::uint32_t target, std::uint32_t packet) {
    // Both differences stop at 0, since an unsigned subtraction would wrap to a huge room once the
    // padding exceeds the limit.
    const std::uint32_t room = buffer > padding ? buffer - padding : 0;
    const std::uint32_t below_target = target > padding ? target - padding : 0;
    // The tightest limit wins: with padding 2000, target 2400 and a packet of 480, 400 frames go
    // in and the oldest 80 are skipped.
    const std::uint32_t n = std::min({room, below_target, packet});
    return PumpPlan{n, packet - n};
}

float buffered_ms(std::uint32_t padding, std::uint32_t sample_rate) {
    if (sample_rate == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(padding) * 1000.0 / sample_rate);
}

float gain_for(float volume, bool muted) {
    if (muted || !(volume > 0.0f)) return 0.0f;  // also a NaN volume
    const float v = std::min(volume, 1.0f);
    // Half volume thus gives a gain of 0.25.
    return v * v;
}

bool is_unity_gain(float gain) { return std::fabs(gain - 1.0f) <= 0.0001f; }

void apply_gain(void* data, std::size_t samples, SampleKind kind, float gain) noexcept {
    if (is_unity_gain(gain)) return;
    auto* bytes = static_cast<unsigned char*>(data);
    if (kind == SampleKind::Float32) {
        for (std::size_t i = 0; i < samples; ++i) {
            float s;
            // Copied through memcpy because the bytes may be unaligned for a float.
            std::memcpy(&s, bytes + 4 * i, 4);
            s *= gain;
            std::memcpy(bytes + 4 * i, &s, 4);
        }
        return;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes + 2 * i, 2);
        // Clamped first so that the conversion, which truncates toward zero,
        // is always defined; a NaN gain gives silence rather than garbage.
        const float v = static_cast<float>(s) * gain;
        s = std::isnan(v) ? std::int16_t{0} : static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        std::memcpy(bytes + 2 * i, &s, 2);
    }
}

void int16_to_float(const void* in, float* out, std::size_t samples) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(in);
    for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes + 2 * i, 2);
        // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
        out[i] = static_cast<float>(s) / 32768.0f;
    }
}

void float_to_int16(const float* in, void* out, std::size_t samples) noexcept {
    auto* bytes = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = in[i] * 32768.0f;
        // NaN is caught first because clamp would pass it on to lround; an input of 1.0 scales to
        // 32768 and is clamped to 32767.
        const std::int16_t s = std::isnan(v)
                                   ? std::int16_t{0}
                                   : static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0f, 32767.0f)));
        std::memcpy(bytes + 2 * i, &s, 2);
    }
}

}  // namespace tallowmere
