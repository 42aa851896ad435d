#include "audio/pass_through.h"

#include "audio/pump.h"

#include <algorithm>
#include <cmath>

namespace tallowmere {

PassThrough::PassThrough(unsigned channels, std::uint32_t sample_rate, double target_ms, double cap_ms,
                         std::uint32_t max_packet_frames)
    : channels_(channels == 0 ? 1 : channels), rate_(sample_rate == 0 ? 1 : sample_rate),
      max_packet_(max_packet_frames), cap_frames_(static_cast<std::uint32_t>(std::lround(cap_ms * rate_ / 1000))),
      base_target_ms_(target_ms), highest_target_ms_(std::max(target_ms, cap_ms - raised_target_below_cap_ms)),
      resampler_(channels_), control_(target_ms) {
    if (max_packet_ == 0) return;
    resampler_.reserve(max_packet_);
    scratch_.reserve((std::size_t{max_packet_} * 2 + 64) * channels_);
}

std::size_t PassThrough::max_out_frames() const {
    // A refill's silence (the highest target and half a packet) ahead of
    // the resampler's output (at most twice the packet and its margin).
    const auto highest =
        static_cast<std::size_t>(std::lround(std::max(highest_target_ms_, base_target_ms_) * rate_ / 1000));
    return highest + std::size_t{max_packet_} / 2 + std::size_t{max_packet_} * 2 + 64;
}

std::uint32_t PassThrough::target_frames() const {
    return static_cast<std::uint32_t>(std::lround(control_.target_ms() * rate_ / 1000));
}

void PassThrough::sample(std::uint32_t padding, double now_s) {
    if (!started_) return;
    // While no packet comes (the card's sound paused, the thread held up)
    // or the buffer stands empty, the level says nothing about the two
    // clocks: the controller holds its correction and integral instead of
    // winding them to the rail on an empty buffer, and starts from them when
    // the sound returns.
    const bool held = now_s - last_packet_s_ > stall_hold_s || (padding == 0 && level_ms_ == 0);
    // The last reading held until now.
    if (!held && now_s > reading_s_) {
        const double target = control_.target_ms();
        if (target > base_target_ms_ && now_s - raised_s_ > target_hold_s)
            control_.set_target_ms(std::max(base_target_ms_, target - target_sink_ms_per_s * (now_s - reading_s_)));
        control_.observe(level_ms_, now_s - reading_s_);
    }
    level_ms_ = static_cast<double>(padding) * 1000.0 / rate_;
    reading_s_ = now_s;
}

void PassThrough::trimmed(std::uint32_t frames) {
    // The refill's silence goes first; only sound counts as dropped.
    const std::uint32_t silence = std::min(frames, last_refill_frames_);
    last_refill_frames_ -= silence;
    counts_.dropped_frames += frames - silence;
    level_ms_ = std::max(0.0, level_ms_ - static_cast<double>(frames) * 1000.0 / rate_);
}

void PassThrough::process(const float* in, std::uint32_t frames, std::uint32_t padding, double now_s,
                          std::vector<float>& out) {
    out.clear();
    sample(padding, now_s);
    last_packet_s_ = now_s;
    if (in) {
        resampler_.push(in, frames);
    } else {
        scratch_.assign(std::size_t{frames} * channels_, 0.0f);
        resampler_.push(scratch_.data(), frames);
    }
    scratch_.resize((std::size_t{frames} * 2 + 64) * channels_);
    const std::size_t made = resampler_.pull(scratch_.data(), scratch_.size() / channels_, control_.step());

    // A dry buffer (or the first packet) is topped up with silence so that
    // its time average starts at the target (half of this packet is gone on
    // average before the next arrives): one short gap instead of an
    // underrun at every late packet that follows.
    const bool dry = padding == 0 || !started_;
    if (dry && started_) {
        control_.set_target_ms(std::min(highest_target_ms_, control_.target_ms() + target_raise_ms));
        raised_s_ = now_s;
    }
    const std::size_t refill_level = target_frames() + frames / 2;
    std::size_t silence = 0;
    if (dry) {
        if (made < refill_level) silence = refill_level - made;
        ++counts_.refills;
    }
    // The cap counts the sound queued ahead of this packet: dropped is only
    // what would start playing later than the cap (a backlog after a
    // stall). A card that runs fast gains a whole period now and then, and
    // Wine hands it over as two packets at once (seen at +1000 ppm: every
    // 10 s); with the cap on the padding after the write, that second
    // packet lost its tail whenever the level stood high in its 10 ms swing.
    const std::size_t total = silence + made;
    const PumpPlan plan = plan_packet(0xFFFFFFFFu, padding, cap_frames_ + static_cast<std::uint32_t>(made),
                                      static_cast<std::uint32_t>(total));
    std::size_t skip = plan.skip;
    // Just after a refill the buffer holds silence standing in for packets
    // that were late. When those then arrive together, the sound is broken
    // at the gap already: trimming the backlog there to the refill's level
    // costs no second break, while playing it holds the level (and the
    // delay) up to a cap's worth too high until the controller has slowly
    // worked it off — seen under Wine 8 with a slow card: 15–25 ms too high
    // for ten seconds after every gap, and the next backlog then cut at the
    // cap.
    if (silence == 0 && started_ && now_s - refilled_s_ < backlog_window_s) {
        const std::size_t after = padding + total - skip;
        if (after > refill_level + frames / 2) skip = std::min(total, skip + (after - refill_level));
    }
    counts_.dropped_frames += skip > silence ? skip - silence : 0;
    if (skip > 0) {
        counts_.last_drop_padding = padding;
        counts_.last_drop_frames = static_cast<std::uint32_t>(total);
    }
    last_refill_frames_ = static_cast<std::uint32_t>(silence > skip ? silence - skip : 0);
    out.assign(silence * channels_, 0.0f);
    out.insert(out.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(made * channels_));
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skip * channels_));

    level_ms_ = static_cast<double>(padding + total - skip) * 1000.0 / rate_;
    reading_s_ = now_s;
    if (!started_ || silence > 0) {
        refilled_s_ = now_s;
        // Time-averaged, a buffer just filled to the target after this
        // packet holds about half a packet less.
        control_.restart_average(level_ms_ - 500.0 * frames / rate_);
        started_ = true;
    }
}

}  // namespace tallowmere
