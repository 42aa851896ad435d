// The arithmetic of the sound pass-through: which sample format it can carry,
// how much of a captured packet fits under the render fill limit, the volume
// gain. Plain values only; the WASAPI side feeds them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tallowmere {

// The sound queued ahead of a packet is held under this (PassThrough drops
// what would start later), so the delay cannot grow; the buffer itself then
// holds at most this plus the packet just written.
inline constexpr std::uint32_t render_fill_limit_ms = 40;

enum class SampleKind : unsigned char { Float32, Int16 };

// What the pass-through needs to know of a WAVEFORMATEX / WAVEFORMATEXTENSIBLE.
struct MixFormat {
    std::uint16_t format_tag = 0;       // wFormatTag
    std::uint16_t bits_per_sample = 0;  // wBitsPerSample (the container size)
    bool float_subformat = false;       // extensible with KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

inline constexpr std::uint16_t wave_format_ieee_float = 0x0003;
inline constexpr std::uint16_t wave_format_extensible = 0xFFFE;

// 32-bit float (plain or extensible) or any 16-bit format; anything else
// (24-bit, 32-bit integer, ...) is not carried.
std::optional<SampleKind> sample_kind(const MixFormat& f);

constexpr std::size_t bytes_per_sample(SampleKind k) { return k == SampleKind::Float32 ? 4 : 2; }

// Frames of `sample_rate` that make up the fill limit (1920 at 48 kHz).
constexpr std::uint32_t fill_target_frames(std::uint32_t sample_rate) {
    return static_cast<std::uint32_t>(std::uint64_t{sample_rate} * render_fill_limit_ms / 1000);
}

// How much of a captured packet of `packet` frames goes into a render buffer
// of `buffer` frames that holds `padding` frames, with at most `target`
// frames buffered: the last `frames` of the packet (the oldest `skip` are
// dropped). Zero frames drops the whole packet.
struct PumpPlan {
    std::uint32_t frames = 0;
    std::uint32_t skip = 0;
    friend bool operator==(const PumpPlan&, const PumpPlan&) = default;
};
PumpPlan plan_packet(std::uint32_t buffer, std::uint32_t padding, std::uint32_t target, std::uint32_t packet);

// Milliseconds of sound in `padding` frames (0 without a rate).
float buffered_ms(std::uint32_t padding, std::uint32_t sample_rate);

// The factor applied to every sample: 0 when muted, else volume squared (the
// ear hears loudness roughly logarithmically; squaring makes the wheel's even
// steps feel even). The volume is taken as 0 … 1.
float gain_for(float volume, bool muted);

// True when the gain is so close to 1 that the samples are left as they are.
bool is_unity_gain(float gain);

// Multiplies `samples` samples of `kind` at `data` by `gain` in place. 16-bit
// results are clamped to the sample range and truncated toward zero. Does
// nothing for a unity gain. `data` needs no particular alignment.
void apply_gain(void* data, std::size_t samples, SampleKind kind, float gain) noexcept;

// 16-bit samples to floats in [-1, 1) and back (rounded, clamped; a NaN
// gives 0). Neither side needs any particular alignment.
void int16_to_float(const void* in, float* out, std::size_t samples) noexcept;
void float_to_int16(const float* in, void* out, std::size_t samples) noexcept;

}  // namespace tallowmere
