// How the card's channels are laid out on the output's speakers: the render
// stream's channel count for a card and an output, and the mix of one
// stretch of frames into it (AudioChannelsChoice). Plain values; the audio
// thread applies it to every packet on its way to the render buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/choices.h"

namespace tallowmere {

// The render stream carries as many channels as the output has speakers, so
// that a card with fewer channels (one, say) reaches every speaker through
// this mix rather than through whatever the audio engine makes of it. A
// card with more channels than the output keeps its own count: the engine
// knows the speaker positions of both layouts and folds them down properly,
// which a plain copy here could not. `output` 0 (unknown): the card's count.
std::uint16_t render_channel_count(std::uint16_t card, std::uint16_t output) noexcept;

// True when the mix is a plain copy, frame for frame (same count, as
// delivered): the pass-through then writes the card's frames directly.
bool is_plain_copy(unsigned in_channels, unsigned out_channels, AudioChannelsChoice choice) noexcept;

// `frames` interleaved frames of `in_channels` at `in` onto `out_channels`
// at `out` (not overlapping):
//   as delivered: speaker c plays channel c; speakers beyond the card's
//                 channels are silent, channels beyond the speakers dropped;
//   left:         every speaker plays channel 0;
//   mono:         every speaker plays the average of all channels.
// A card with one channel plays it on every speaker whatever the choice.
void map_channels(const float* in, unsigned in_channels, float* out, unsigned out_channels, std::size_t frames,
                  AudioChannelsChoice choice) noexcept;

}  // namespace tallowmere
