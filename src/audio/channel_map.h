// How the card's channels are laid out on the output's speakers, by speaker
// position (the channel masks of both formats), and the mix of one stretch
// of frames into it (AudioChannelsChoice). Plain values; the audio thread
// builds the mix when a stream opens and applies it to every packet on its
// way to the render buffer. The render stream always carries the output's
// own speakers, so that what each speaker plays is decided here and not
// left to whatever the audio engine's up- or downmix makes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/choices.h"

namespace tallowmere {

// Speaker positions as WAVEFORMATEXTENSIBLE's dwChannelMask names them
// (ksmedia.h's SPEAKER_*): the channels of a stream take the positions of
// the mask's set bits, lowest first.
namespace speaker {
inline constexpr std::uint32_t front_left = 0x1, front_right = 0x2, front_center = 0x4, low_frequency = 0x8,
                               back_left = 0x10, back_right = 0x20, front_left_of_center = 0x40,
                               front_right_of_center = 0x80, back_center = 0x100, side_left = 0x200, side_right = 0x400,
                               top_center = 0x800, top_front_left = 0x1000, top_front_center = 0x2000,
                               top_front_right = 0x4000, top_back_left = 0x8000, top_back_center = 0x10000,
                               top_back_right = 0x20000;
inline constexpr std::uint32_t all_positions = 0x3FFFF;
}  // namespace speaker

// The layout a format without a mask (a plain WAVEFORMATEX, or a mask of 0)
// stands for: mono is the centre, 2 stereo, 3 2.1, 4 quad, 5 4.1, 6 5.1
// (backs), 7 6.1, 8 7.1 (backs and sides), as Windows' KSAUDIO_SPEAKER_*
// layouts and Wine's mmdevapi have them. More than 8: the first 8 as 7.1,
// the rest without a position.
std::uint32_t standard_channel_mask(std::uint16_t channels) noexcept;

// The positions of a stream's channels: channel c has the c-th lowest set
// bit of the mask (0: no position). A mask of 0 gives the standard one;
// bits beyond the channel count are ignored, channels beyond the mask's
// bits have no position, as WAVEFORMATEXTENSIBLE's documentation says.
std::vector<std::uint32_t> channel_positions(std::uint16_t channels, std::uint32_t mask);

struct SpeakerLayout {
    std::uint16_t channels = 0;
    std::uint32_t mask = 0;  // dwChannelMask; 0 when the format names none
};

// Downmix gain of a position folded into another (−3 dB), as in ITU-R
// BS.775 and every mixer that follows it.
inline constexpr float fold_gain = 0.70710678f;

// The mix of the card's channels onto the output's speakers for one choice:
//   as delivered: each card channel on the output speaker of its position;
//                 a position the output lacks folded into the nearest ones
//                 it has (a side onto the back of the same side, a back
//                 onto the side: at full gain, at −3 dB where the card
//                 has that one too; otherwise into the front pair,
//                 and centre where there is one, at −3 dB; the centre onto
//                 the front pair at −3 dB); the LFE only onto an LFE; a
//                 speaker the card lacks silent. A one-channel card is
//                 plain mono: its channel on the front pair (the centre of
//                 a mono output).
//   left:         the card's front left (its only channel, for one) on the
//                 output's front left, front right and centre.
//   mono:         the average of the card's front left and right (its only
//                 channel, for one) on those same speakers.
// Where folding adds several channels into one speaker, a peak limiter
// keeps full-scale input from clipping (instant attack, a release of
// limiter_release_s); where nothing folds the mix is exact.
class ChannelMix {
public:
    static constexpr double limiter_release_s = 0.05;

    // Builds the gains (the only allocation). `sample_rate` sets the
    // limiter's release.
    void configure(SpeakerLayout card, SpeakerLayout output, AudioChannelsChoice choice, std::uint32_t sample_rate);
    // Another choice for the same layouts: no allocation.
    void set_choice(AudioChannelsChoice choice) noexcept;

    unsigned in_channels() const noexcept { return in_; }
    unsigned out_channels() const noexcept { return out_; }
    // The gain from card channel `in` to output channel `out`.
    float gain(unsigned in, unsigned out) const noexcept { return gains_[std::size_t{out} * in_ + in]; }
    // True when the mix is the card's frames unchanged (same layout, as
    // delivered): the pass-through then writes them directly.
    bool plain_copy() const noexcept { return plain_; }
    // True when some speaker sums more than full scale (the limiter runs).
    bool limits() const noexcept { return limit_; }

    // `frames` interleaved frames of in_channels() at `in` onto
    // out_channels() at `out` (not overlapping).
    void mix(const float* in, float* out, std::size_t frames) noexcept;

private:
    void build() noexcept;

    SpeakerLayout card_, output_;
    AudioChannelsChoice choice_ = AudioChannelsChoice::AsDelivered;
    unsigned in_ = 0, out_ = 0;
    std::vector<std::uint32_t> in_positions_, out_positions_;
    std::vector<float> gains_;  // out-major: gains_[out * in_ + in]
    bool plain_ = false, limit_ = false;
    float limiter_gain_ = 1.0f;  // the limiter's envelope, 1 when idle
    float release_ = 1.0f;       // per frame: the part of the way back to 1 kept
};

}  // namespace tallowmere
