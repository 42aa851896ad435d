/*
 * Chooses the render stream's channel count and mixes interleaved float frames into it, keeping
 * nothing between calls. is_plain_copy must stay in step with map_channels: it answers true only
 * where the mix would reproduce its input unchanged.
 */
#include "audio/channel_map.h"

#include <algorithm>

namespace tallowmere {

std::uint16_t render_channel_count(std::uint16_t card, std::uint16_t output) noexcept {
    return std::max(card, output);
}

bool is_plain_copy(unsigned in_channels, unsigned out_channels, AudioChannelsChoice choice) noexcept {
    if (in_channels != out_channels) return false;
    // One channel is one channel, whatever the choice says.
    return in_channels == 1 || choice == AudioChannelsChoice::AsDelivered;
}

void map_channels(const float* in, unsigned in_channels, float* out, unsigned out_channels, std::size_t frames,
                  AudioChannelsChoice choice) noexcept {
    if (in_channels == 0 || out_channels == 0) return;
    // As delivered, a single channel would fill speaker 0 and leave the others silent; treated as
    // Left it reaches them all.
    if (in_channels == 1) choice = AudioChannelsChoice::Left;
    for (std::size_t f = 0; f < frames; ++f, in += in_channels, out += out_channels) {
        switch (choice) {
            case AudioChannelsChoice::Left:
                std::fill(out, out + out_channels, in[0]);
                break;
            case AudioChannelsChoice::Mono: {
                float sum = 0.0f;
                for (unsigned c = 0; c < in_channels; ++c) sum += in[c];
                std::fill(out, out + out_channels, sum / static_cast<float>(in_channels));
                break;
            }
            case AudioChannelsChoice::AsDelivered:
            default: {
                // With 2 channels in and 4 out, shared is 2 and speakers 2 and 3 get zeros; with 6
                // in and 2 out, the stride of `in` skips the other four.
                const unsigned shared = std::min(in_channels, out_channels);
                std::copy(in, in + shared, out);
                std::fill(out + shared, out + out_channels, 0.0f);
                break;
            }
        }
    }
}

}  // namespace tallowmere
