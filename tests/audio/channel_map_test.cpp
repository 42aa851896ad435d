#include "audio/channel_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowmere {
namespace {

using C = AudioChannelsChoice;

std::string name(C c) {
    switch (c) {
        case C::AsDelivered: return "as delivered";
        case C::Left: return "left";
        case C::Mono: return "mono";
    }
    return "?";
}

// Two frames each, so that a mix that strays into the neighbouring frame
// shows: every sample differs, and the average of each frame is exact in
// binary.
TEST(ChannelMap, EveryChoiceForEveryLayout) {
    struct Case {
        unsigned in_channels, out_channels;
        C choice;
        std::vector<float> in, want;
    };
    const Case cases[] = {
        // The usual card on the usual output.
        {2, 2, C::AsDelivered, {0.5f, -0.25f, 0.75f, 0.0f}, {0.5f, -0.25f, 0.75f, 0.0f}},
        {2, 2, C::Left, {0.5f, -0.25f, 0.75f, 0.0f}, {0.5f, 0.5f, 0.75f, 0.75f}},
        {2, 2, C::Mono, {0.5f, -0.25f, 0.75f, 0.0f}, {0.125f, 0.125f, 0.375f, 0.375f}},
        // A left-only card (silence on the right).
        {2, 2, C::AsDelivered, {0.5f, 0.0f, -0.5f, 0.0f}, {0.5f, 0.0f, -0.5f, 0.0f}},
        {2, 2, C::Left, {0.5f, 0.0f, -0.5f, 0.0f}, {0.5f, 0.5f, -0.5f, -0.5f}},
        {2, 2, C::Mono, {0.5f, 0.0f, -0.5f, 0.0f}, {0.25f, 0.25f, -0.25f, -0.25f}},
        // One channel reaches every speaker whatever the choice.
        {1, 2, C::AsDelivered, {0.3f, -0.6f}, {0.3f, 0.3f, -0.6f, -0.6f}},
        {1, 2, C::Left, {0.3f, -0.6f}, {0.3f, 0.3f, -0.6f, -0.6f}},
        {1, 2, C::Mono, {0.3f, -0.6f}, {0.3f, 0.3f, -0.6f, -0.6f}},
        {1, 6, C::AsDelivered, {0.3f, -0.6f},
         {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, -0.6f, -0.6f, -0.6f, -0.6f, -0.6f, -0.6f}},
        {1, 1, C::Mono, {0.3f, -0.6f}, {0.3f, -0.6f}},
        // A stereo card on a 5.1 output: as delivered the front pair only.
        {2, 6, C::AsDelivered, {0.5f, -0.25f, 0.75f, 0.0f}, {0.5f, -0.25f, 0, 0, 0, 0, 0.75f, 0.0f, 0, 0, 0, 0}},
        {2, 6, C::Left, {0.5f, -0.25f, 0.75f, 0.0f},
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f}},
        {2, 6, C::Mono, {0.5f, -0.25f, 0.75f, 0.0f},
         {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.375f, 0.375f, 0.375f, 0.375f, 0.375f, 0.375f}},
        // More channels than speakers (the render stream keeps the card's
        // count, see render_channel_count; the mix is still defined).
        {4, 4, C::Mono, {1.0f, 0.5f, 0.25f, 0.25f, 0.0f, 0.0f, 0.0f, -1.0f},
         {0.5f, 0.5f, 0.5f, 0.5f, -0.25f, -0.25f, -0.25f, -0.25f}},
        {4, 4, C::Left, {1.0f, 0.5f, 0.25f, 0.25f, 0.0f, 0.0f, 0.0f, -1.0f},
         {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {4, 2, C::AsDelivered, {1.0f, 0.5f, 0.25f, 0.25f, 0.0f, 0.125f, 0.0f, -1.0f}, {1.0f, 0.5f, 0.0f, 0.125f}},
        {4, 2, C::Mono, {1.0f, 0.5f, 0.25f, 0.25f, 0.0f, 0.0f, 0.0f, -1.0f}, {0.5f, 0.5f, -0.25f, -0.25f}},
    };
    for (const Case& c : cases) {
        const std::size_t frames = c.in.size() / c.in_channels;
        ASSERT_EQ(c.want.size(), frames * c.out_channels) << c.in_channels << " -> " << c.out_channels;
        std::vector<float> out(c.want.size() + 1, 9.0f);  // one sample more: nothing is written past the end
        map_channels(c.in.data(), c.in_channels, out.data(), c.out_channels, frames, c.choice);
        EXPECT_EQ(out.back(), 9.0f) << c.in_channels << " -> " << c.out_channels << ", " << name(c.choice);
        out.pop_back();
        EXPECT_EQ(out, c.want) << c.in_channels << " -> " << c.out_channels << ", " << name(c.choice);
    }
}

TEST(ChannelMap, RenderStreamCarriesTheOutputsSpeakersOrTheCardsChannels) {
    struct Case {
        std::uint16_t card, output, want;
    };
    const Case cases[] = {
        {2, 2, 2},  // the usual case: the card's own format, unchanged
        {1, 2, 2},  // a one-channel card reaches both speakers through the mix
        {2, 6, 6},  // 5.1 output: every speaker is fed (silence, or the mix)
        {6, 2, 6},  // a 5.1 card: the audio engine folds it down with the positions it knows
        {1, 1, 1},
        {2, 0, 2},  // the output's layout unknown: as before, the card's
    };
    for (const Case& c : cases)
        EXPECT_EQ(render_channel_count(c.card, c.output), c.want) << c.card << " on " << c.output;
}

TEST(ChannelMap, PlainCopyOnlyWhereTheMixChangesNothing) {
    struct Case {
        unsigned in, out;
        C choice;
        bool plain;
    };
    const Case cases[] = {
        {2, 2, C::AsDelivered, true}, {2, 2, C::Left, false}, {2, 2, C::Mono, false},
        {1, 1, C::Left, true},        {1, 1, C::Mono, true},  {1, 2, C::AsDelivered, false},
        {2, 6, C::AsDelivered, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_plain_copy(c.in, c.out, c.choice), c.plain) << c.in << " -> " << c.out << ", " << name(c.choice);
}

}  // namespace
}  // namespace tallowmere
