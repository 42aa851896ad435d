#include "audio/channel_map.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tallowmere {

namespace sp = speaker;

std::uint32_t standard_channel_mask(std::uint16_t channels) noexcept {
    constexpr std::uint32_t stereo = sp::front_left | sp::front_right;
    constexpr std::uint32_t quad = stereo | sp::back_left | sp::back_right;
    constexpr std::uint32_t five_one = quad | sp::front_center | sp::low_frequency;
    switch (channels) {
    case 0: return 0;
    case 1: return sp::front_center;
    case 2: return stereo;
    case 3: return stereo | sp::low_frequency;
    case 4: return quad;
    case 5: return quad | sp::low_frequency;
    case 6: return five_one;
    case 7: return five_one | sp::back_center;
    default: return five_one | sp::side_left | sp::side_right;
    }
}

std::vector<std::uint32_t> channel_positions(std::uint16_t channels, std::uint32_t mask) {
    mask &= sp::all_positions;
    if (mask == 0) mask = standard_channel_mask(channels);
    std::vector<std::uint32_t> out(channels, 0);
    for (auto& p : out) {
        if (mask == 0) break;
        p = mask & (~mask + 1);  // the lowest set bit
        mask &= mask - 1;
    }
    return out;
}

namespace {

struct Fold {
    std::uint32_t a = 0, b = 0;  // where a missing position goes (b: 0 for one target)
    float gain = 0;
};

// Where a position the output lacks is heard instead, given the output's
// positions. Each target is resolved again when the output lacks it too;
// the chains end (front → centre → front only where present).
Fold fold(std::uint32_t p, std::uint32_t have, std::uint32_t card) {
    auto has = [&](std::uint32_t q) { return (have & q) == q; };
    // The other surround of the same side takes this one at full gain when
    // the card has nothing of its own for it, else this one joins it at −3 dB.
    auto surround = [&](std::uint32_t other, std::uint32_t front) {
        if (!has(other)) return Fold{front, 0, fold_gain};
        return Fold{other, 0, (card & other) ? fold_gain : 1.0f};
    };
    switch (p) {
    case sp::front_left: return has(sp::front_center) ? Fold{sp::front_center, 0, fold_gain} : Fold{};
    case sp::front_right: return has(sp::front_center) ? Fold{sp::front_center, 0, fold_gain} : Fold{};
    case sp::front_center:
        return has(sp::front_left | sp::front_right) ? Fold{sp::front_left, sp::front_right, fold_gain} : Fold{};
    case sp::low_frequency:
        // Bass-only content folded into full-range speakers is left out,
        // as every downmix does: it is an effects channel, mixed on top.
        return {};
    // 5.1 made with sides and 5.1 made with backs are the same layout to
    // a listener: a surround the output lacks plays on the other surround
    // of its side before it is folded to the front.
    case sp::back_left: return surround(sp::side_left, sp::front_left);
    case sp::back_right: return surround(sp::side_right, sp::front_right);
    case sp::side_left: return surround(sp::back_left, sp::front_left);
    case sp::side_right: return surround(sp::back_right, sp::front_right);
    case sp::back_center:
        if (has(sp::back_left | sp::back_right)) return {sp::back_left, sp::back_right, fold_gain};
        if (has(sp::side_left | sp::side_right)) return {sp::side_left, sp::side_right, fold_gain};
        return {sp::front_left, sp::front_right, fold_gain};
    case sp::front_left_of_center: return {sp::front_left, 0, 1.0f};
    case sp::front_right_of_center: return {sp::front_right, 0, 1.0f};
    case sp::top_front_left: return {sp::front_left, 0, fold_gain};
    case sp::top_front_right: return {sp::front_right, 0, fold_gain};
    case sp::top_front_center: return {sp::front_center, 0, fold_gain};
    case sp::top_back_left: return {sp::back_left, 0, fold_gain};
    case sp::top_back_right: return {sp::back_right, 0, fold_gain};
    case sp::top_back_center: return {sp::back_center, 0, fold_gain};
    case sp::top_center: return {sp::front_left, sp::front_right, 0.5f};
    default: return {};
    }
}

std::uint32_t mask_of(const std::vector<std::uint32_t>& positions) {
    std::uint32_t m = 0;
    for (auto p : positions) m |= p;
    return m;
}

int index_of(const std::vector<std::uint32_t>& positions, std::uint32_t p) {
    if (p == 0) return -1;
    const auto it = std::find(positions.begin(), positions.end(), p);
    return it == positions.end() ? -1 : static_cast<int>(it - positions.begin());
}

}  // namespace

void ChannelMix::configure(SpeakerLayout card, SpeakerLayout output, AudioChannelsChoice choice,
                           std::uint32_t sample_rate) {
    card_ = card;
    output_ = output;
    choice_ = choice;
    in_ = card.channels;
    out_ = output.channels;
    in_positions_ = channel_positions(card.channels, card.mask);
    out_positions_ = channel_positions(output.channels, output.mask);
    gains_.assign(std::size_t{in_} * out_, 0.0f);
    // The envelope recovers by 1 − 1/e of the way back to 1 in the release time.
    const double frames = limiter_release_s * (sample_rate == 0 ? 48000 : sample_rate);
    release_ = static_cast<float>(std::exp(-1.0 / frames));
    build();
}

void ChannelMix::set_choice(AudioChannelsChoice choice) noexcept {
    if (choice == choice_) return;
    choice_ = choice;
    build();
}

void ChannelMix::build() noexcept {
    std::fill(gains_.begin(), gains_.end(), 0.0f);
    limiter_gain_ = 1.0f;
    plain_ = false;
    limit_ = false;
    if (in_ == 0 || out_ == 0) return;
    const std::uint32_t have = mask_of(out_positions_);
    const std::uint32_t card_mask = mask_of(in_positions_);

    auto add = [&](unsigned in, int out, float g) {
        if (out >= 0) gains_[static_cast<std::size_t>(out) * in_ + in] += g;
    };
    // The speakers of the front: front left, right and centre where the
    // output has them; for an output with none of them, its first speaker.
    auto front = [&](unsigned in, float g) {
        bool any = false;
        for (std::uint32_t p : {sp::front_left, sp::front_right, sp::front_center}) {
            const int o = index_of(out_positions_, p);
            add(in, o, g);
            any = any || o >= 0;
        }
        if (!any) add(in, 0, g);
    };

    const int fl = index_of(in_positions_, sp::front_left);
    const int fr = index_of(in_positions_, sp::front_right);
    if (in_ == 1 || choice_ != AudioChannelsChoice::AsDelivered) {
        if (in_ == 1 && choice_ == AudioChannelsChoice::AsDelivered) {
            // Plain mono: a phantom centre on the front pair, as it sounds
            // on a stereo output; the centre of an output without a pair.
            const int l = index_of(out_positions_, sp::front_left);
            const int r = index_of(out_positions_, sp::front_right);
            if (l >= 0 && r >= 0) {
                add(0, l, 1.0f);
                add(0, r, 1.0f);
            } else {
                const int c = index_of(out_positions_, sp::front_center);
                add(0, c >= 0 ? c : 0, 1.0f);
            }
        } else if (in_ == 1) {
            front(0, 1.0f);
        } else if (choice_ == AudioChannelsChoice::Left) {
            front(fl >= 0 ? static_cast<unsigned>(fl) : 0u, 1.0f);
        } else if (fl >= 0 && fr >= 0) {
            front(static_cast<unsigned>(fl), 0.5f);
            front(static_cast<unsigned>(fr), 0.5f);
        } else {
            // A card without a front pair: its front left, else its first.
            front(fl >= 0 ? static_cast<unsigned>(fl) : 0u, 1.0f);
        }
    } else {
        for (unsigned in = 0; in < in_; ++in) {
            // A depth-first walk of the folds; every chain ends within a
            // few steps (fold's comment), the bound only guards the table.
            struct Step {
                std::uint32_t p;
                float g;
            };
            Step todo[16];
            int n = 0;
            todo[n++] = {in_positions_[in], 1.0f};
            while (n > 0) {
                const Step s = todo[--n];
                const int o = index_of(out_positions_, s.p);
                if (o >= 0) {
                    add(in, o, s.g);
                    continue;
                }
                const Fold f = fold(s.p, have, card_mask);
                for (std::uint32_t t : {f.a, f.b})
                    if (t != 0 && n < 16) todo[n++] = {t, s.g * f.gain};
            }
        }
    }

    bool identity = in_ == out_;
    for (unsigned o = 0; o < out_; ++o) {
        float sum = 0.0f;
        for (unsigned i = 0; i < in_; ++i) {
            const float g = gain(i, o);
            sum += std::fabs(g);
            if (g != (i == o ? 1.0f : 0.0f)) identity = false;
        }
        if (sum > 1.0f + 1e-6f) limit_ = true;
    }
    plain_ = identity;
}

void ChannelMix::mix(const float* in, float* out, std::size_t frames) noexcept {
    if (in_ == 0 || out_ == 0) return;
    for (std::size_t f = 0; f < frames; ++f, in += in_, out += out_) {
        float peak = 0.0f;
        for (unsigned o = 0; o < out_; ++o) {
            const float* g = &gains_[std::size_t{o} * in_];
            float s = 0.0f;
            for (unsigned i = 0; i < in_; ++i) s += g[i] * in[i];
            out[o] = s;
            peak = std::max(peak, std::fabs(s));
        }
        if (!limit_) continue;
        // Instant attack: a frame above full scale is brought to it at once;
        // the envelope then recovers smoothly, so that a loud passage is
        // turned down as a whole instead of being clipped at every peak.
        float g = 1.0f - (1.0f - limiter_gain_) * release_;
        if (peak * g > 1.0f) g = 1.0f / peak;
        limiter_gain_ = g;
        if (g < 1.0f)
            for (unsigned o = 0; o < out_; ++o) out[o] *= g;
    }
}

}  // namespace tallowmere
