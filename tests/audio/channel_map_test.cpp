#include "audio/channel_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tallowmere {
namespace {

using C = AudioChannelsChoice;
namespace sp = speaker;

std::string name(C c) {
    switch (c) {
    case C::AsDelivered: return "as delivered";
    case C::Left: return "left";
    case C::Mono: return "mono";
    }
    return "?";
}

const std::map<std::string, std::uint32_t> positions = {
    {"FL", sp::front_left},     {"FR", sp::front_right}, {"FC", sp::front_center},
    {"LFE", sp::low_frequency}, {"BL", sp::back_left},   {"BR", sp::back_right},
    {"SL", sp::side_left},      {"SR", sp::side_right},  {"BC", sp::back_center},
};

std::string position_name(std::uint32_t p) {
    for (const auto& [n, q] : positions)
        if (q == p) return n;
    return "?";
}

struct Layout {
    const char* name;
    SpeakerLayout layout;
};
// Cards and outputs as their formats name them: plain formats (mask 0) take
// the standard layout for their count; "5.1 side" is the other 5.1.
const Layout mono{"mono", {1, 0}}, stereo{"stereo", {2, 0}}, quad{"quad", {4, 0}}, five_one{"5.1", {6, 0}},
    five_one_side{"5.1 side", {6, 0x60F}}, seven_one{"7.1", {8, 0}};

// What each output speaker plays, as "OUT=TERM+TERM ..." where a term is a
// gain (1 when left out) and a card position; every speaker and card
// channel not named is silent. Per speaker: so that a row reads as what a
// listener hears from it.
using Gains = std::map<std::pair<std::uint32_t, std::uint32_t>, float>;  // (card position, speaker) -> gain
Gains parse(const std::string& text) {
    Gains g;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        const std::uint32_t out = positions.at(word.substr(0, eq));
        std::istringstream terms(word.substr(eq + 1));
        std::string term;
        while (std::getline(terms, term, '+')) {
            std::size_t digits = term.find_first_not_of(".0123456789");
            const float gain = digits == 0 ? 1.0f : std::stof(term.substr(0, digits));
            g[{positions.at(term.substr(digits)), out}] = gain;
        }
    }
    return g;
}

// The mix as heard: each card channel alone, at a quarter of full scale
// (far below anything the limiter acts on), one frame each.
Gains measured(ChannelMix& mix, const SpeakerLayout& card, const SpeakerLayout& output) {
    const auto in_pos = channel_positions(card.channels, card.mask);
    const auto out_pos = channel_positions(output.channels, output.mask);
    const unsigned in = card.channels, out = output.channels;
    std::vector<float> frames(std::size_t{in} * in, 0.0f), mixed(std::size_t{in} * out + 1, 9.0f);
    for (unsigned c = 0; c < in; ++c) frames[std::size_t{c} * in + c] = 0.25f;
    mix.mix(frames.data(), mixed.data(), in);
    EXPECT_EQ(mixed.back(), 9.0f) << "written past the end";
    Gains g;
    for (unsigned c = 0; c < in; ++c)
        for (unsigned o = 0; o < out; ++o)
            if (const float v = mixed[std::size_t{c} * out + o] / 0.25f; v != 0.0f) g[{in_pos[c], out_pos[o]}] = v;
    return g;
}

std::string describe(const Gains& g) {
    std::ostringstream s;
    for (const auto& [k, v] : g) s << position_name(k.second) << "=" << v << "*" << position_name(k.first) << " ";
    return s.str();
}

TEST(ChannelMix, EachSpeakerPlaysWhatItsPositionAsks) {
    struct Case {
        Layout card, output;
        C choice;
        const char* want;
    };
    const Case cases[] = {
        // As delivered: by position; what the output lacks folds at -3 dB,
        // the LFE only onto an LFE, a surround onto the other surround.
        {mono, stereo, C::AsDelivered, "FL=FC FR=FC"},
        {mono, five_one, C::AsDelivered, "FL=FC FR=FC"},  // the front pair only
        {mono, seven_one, C::AsDelivered, "FL=FC FR=FC"},
        {stereo, stereo, C::AsDelivered, "FL=FL FR=FR"},
        {stereo, five_one, C::AsDelivered, "FL=FL FR=FR"},
        {stereo, seven_one, C::AsDelivered, "FL=FL FR=FR"},
        {quad, stereo, C::AsDelivered, "FL=FL+.7071BL FR=FR+.7071BR"},
        {quad, five_one, C::AsDelivered, "FL=FL FR=FR BL=BL BR=BR"},  // backs on backs, not on centre and LFE
        {quad, seven_one, C::AsDelivered, "FL=FL FR=FR BL=BL BR=BR"},
        {five_one, stereo, C::AsDelivered, "FL=FL+.7071FC+.7071BL FR=FR+.7071FC+.7071BR"},
        {five_one, five_one, C::AsDelivered, "FL=FL FR=FR FC=FC LFE=LFE BL=BL BR=BR"},
        {five_one, seven_one, C::AsDelivered, "FL=FL FR=FR FC=FC LFE=LFE BL=BL BR=BR"},
        {five_one_side, stereo, C::AsDelivered, "FL=FL+.7071FC+.7071SL FR=FR+.7071FC+.7071SR"},
        {five_one_side, five_one, C::AsDelivered, "FL=FL FR=FR FC=FC LFE=LFE BL=SL BR=SR"},
        {five_one_side, seven_one, C::AsDelivered, "FL=FL FR=FR FC=FC LFE=LFE SL=SL SR=SR"},  // not on the backs
        {seven_one, stereo, C::AsDelivered, "FL=FL+.7071FC+.7071BL+.7071SL FR=FR+.7071FC+.7071BR+.7071SR"},
        {seven_one, five_one, C::AsDelivered, "FL=FL FR=FR FC=FC LFE=LFE BL=BL+.7071SL BR=BR+.7071SR"},
        {seven_one, seven_one, C::AsDelivered, "FL=FL FR=FR FC=FC LFE=LFE BL=BL BR=BR SL=SL SR=SR"},
        // Left: the card's front left on the output's front left, right
        // and centre; nothing on the LFE and the surrounds.
        {mono, stereo, C::Left, "FL=FC FR=FC"},
        {mono, five_one, C::Left, "FL=FC FR=FC FC=FC"},
        {stereo, stereo, C::Left, "FL=FL FR=FL"},
        {stereo, five_one, C::Left, "FL=FL FR=FL FC=FL"},
        {quad, seven_one, C::Left, "FL=FL FR=FL FC=FL"},
        {seven_one, stereo, C::Left, "FL=FL FR=FL"},
        {seven_one, five_one, C::Left, "FL=FL FR=FL FC=FL"},
        // Mono: the average of the front pair on those same speakers.
        {mono, seven_one, C::Mono, "FL=FC FR=FC FC=FC"},
        {stereo, stereo, C::Mono, "FL=.5FL+.5FR FR=.5FL+.5FR"},
        {stereo, seven_one, C::Mono, "FL=.5FL+.5FR FR=.5FL+.5FR FC=.5FL+.5FR"},
        {five_one_side, stereo, C::Mono, "FL=.5FL+.5FR FR=.5FL+.5FR"},
        {seven_one, stereo, C::Mono, "FL=.5FL+.5FR FR=.5FL+.5FR"},
        {seven_one, five_one, C::Mono, "FL=.5FL+.5FR FR=.5FL+.5FR FC=.5FL+.5FR"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.card.name) + " on " + c.output.name + ", " + name(c.choice);
        ChannelMix mix;
        mix.configure(c.card.layout, c.output.layout, c.choice, 48000);
        const Gains want = parse(c.want), got = measured(mix, c.card.layout, c.output.layout);
        EXPECT_EQ(got.size(), want.size()) << what << ": " << describe(got);
        for (const auto& [k, g] : want) {
            const auto it = got.find(k);
            ASSERT_NE(it, got.end()) << what << ": nothing from " << position_name(k.first) << " on "
                                     << position_name(k.second) << "; got " << describe(got);
            EXPECT_NEAR(it->second, g, 1e-4)
                << what << ": " << position_name(k.first) << " on " << position_name(k.second);
        }
        // The LFE only ever carries the card's LFE.
        for (const auto& [k, g] : got)
            if (k.second == sp::low_frequency) EXPECT_EQ(k.first, sp::low_frequency) << what;
        // A plain copy exactly where channel c plays on speaker c alone, at
        // full gain (a side-5.1 card on a back-5.1 output is one too).
        const auto in_pos = channel_positions(c.card.layout.channels, c.card.layout.mask);
        const auto out_pos = channel_positions(c.output.layout.channels, c.output.layout.mask);
        bool same = in_pos.size() == out_pos.size() && want.size() == in_pos.size();
        for (std::size_t i = 0; same && i < in_pos.size(); ++i) {
            const auto it = want.find({in_pos[i], out_pos[i]});
            same = it != want.end() && it->second == 1.0f;
        }
        EXPECT_EQ(mix.plain_copy(), same) << what;
    }
}

TEST(ChannelMix, AChoiceChangeRebuildsTheMixInPlace) {
    ChannelMix mix;
    mix.configure(stereo.layout, five_one.layout, C::AsDelivered, 48000);
    mix.set_choice(C::Mono);
    EXPECT_EQ(measured(mix, stereo.layout, five_one.layout), parse("FL=.5FL+.5FR FR=.5FL+.5FR FC=.5FL+.5FR"));
    mix.set_choice(C::AsDelivered);
    EXPECT_EQ(measured(mix, stereo.layout, five_one.layout), parse("FL=FL FR=FR"));
}

// Full scale on every channel at once (in phase, the worst case of a fold)
// and a full-scale square wave: no speaker goes past full scale, and where
// nothing folds the samples are untouched.
TEST(ChannelMix, FullScaleNeverClips) {
    const Layout cards[] = {mono, stereo, quad, five_one, five_one_side, seven_one};
    const Layout outputs[] = {{"mono", {1, 0}}, stereo, five_one, seven_one};
    for (const Layout& card : cards)
        for (const Layout& output : outputs)
            for (C choice : {C::AsDelivered, C::Left, C::Mono}) {
                const std::string what = std::string(card.name) + " on " + output.name + ", " + name(choice);
                ChannelMix mix;
                mix.configure(card.layout, output.layout, choice, 48000);
                const unsigned in = card.layout.channels, out = output.layout.channels;
                constexpr std::size_t frames = 4800;
                std::vector<float> signal(frames * in), mixed(frames * out);
                for (std::size_t f = 0; f < frames; ++f)
                    for (unsigned c = 0; c < in; ++c)
                        signal[f * in + c] = f < frames / 2 ? 1.0f : ((f / 24) % 2 ? 1.0f : -1.0f);
                mix.mix(signal.data(), mixed.data(), frames);
                float peak = 0.0f;
                for (float s : mixed) peak = std::max(peak, std::fabs(s));
                EXPECT_LE(peak, 1.0f) << what;
                if (!mix.limits()) {
                    for (std::size_t f = 0; f < frames; ++f)
                        for (unsigned o = 0; o < out; ++o) {
                            float want = 0.0f;
                            for (unsigned c = 0; c < in; ++c) want += mix.gain(c, o) * signal[f * in + c];
                            ASSERT_EQ(mixed[f * out + o], want) << what << ", frame " << f;
                        }
                }
            }
}

// The limiter turns a loud passage down and lets go of it: a quiet passage
// after it plays at its own level again once the release has passed.
TEST(ChannelMix, TheLimiterLetsGoAfterALoudPassage) {
    ChannelMix mix;
    mix.configure(seven_one.layout, stereo.layout, C::AsDelivered, 48000);
    ASSERT_TRUE(mix.limits());
    std::vector<float> loud(4800 * 8, 1.0f), quiet(24000 * 8, 0.1f), out(24000 * 2);
    mix.mix(loud.data(), out.data(), 4800);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    mix.mix(quiet.data(), out.data(), 100);
    EXPECT_LT(out[0], 0.1f * 3.1213f * 0.5f) << "still turned down just after the loud passage";
    mix.mix(quiet.data(), out.data(), 24000);
    EXPECT_NEAR(out[2 * 23999], 0.1f * (1.0f + 3 * fold_gain), 1e-4f) << "back at its own level after 0.5 s";
}

TEST(ChannelMix, PositionsComeFromTheMaskOrTheStandardLayout) {
    struct Case {
        std::uint16_t channels;
        std::uint32_t mask;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {1, 0, {sp::front_center}},
        {2, 0, {sp::front_left, sp::front_right}},
        {4, 0, {sp::front_left, sp::front_right, sp::back_left, sp::back_right}},
        {6, 0x60F, {sp::front_left, sp::front_right, sp::front_center, sp::low_frequency, sp::side_left, sp::side_right}},
        {8,
         0,
         {sp::front_left, sp::front_right, sp::front_center, sp::low_frequency, sp::back_left, sp::back_right,
          sp::side_left, sp::side_right}},
        {2, 0x33, {sp::front_left, sp::front_right}},         // bits beyond the count are ignored
        {3, 0x3, {sp::front_left, sp::front_right, 0}},       // a channel beyond the bits has no position
        {2, 0x80000003u, {sp::front_left, sp::front_right}},  // SPEAKER_ALL is no position
        {10, 0, {1, 2, 4, 8, 0x10, 0x20, 0x200, 0x400, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channel_positions(c.channels, c.mask), c.want) << c.channels << " channels, mask " << c.mask;
}

}  // namespace
}  // namespace tallowmere
