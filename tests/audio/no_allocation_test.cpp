// The portable sound path (channel mix, pass-through with its resampler,
// gain ramp, sample conversion) allocates nothing once it is set up for a
// stream: the audio thread is a real-time thread. Counted by replacing the
// global allocation functions of this test program; only what happens
// while `counting` is set is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/channel_map.h"
#include "audio/gain_ramp.h"
#include "audio/pass_through.h"
#include "audio/pump.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tallowmere {
namespace {

TEST(NoAllocation, TheSoundPathAllocatesNothingAfterTheOpenForPacketsOfEverySize) {
    struct Case {
        SpeakerLayout card, output;
        std::uint32_t size_step;  // every size up to the maximum, or every n-th (8 channels: time)
    };
    const Case cases[] = {
        {{2, 0}, {2, 0}, 1},  // a plain copy
        {{2, 0}, {6, 0}, 1},  // stereo onto 5.1
        {{8, 0}, {2, 0}, 7},  // an HDMI card folded down, the limiter at work
    };
    constexpr std::uint32_t rate = 48000, max_packet = 4800;  // the capture buffer's 100 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.card.channels << " -> " << c.output.channels);
        const unsigned in_ch = c.card.channels, out_ch = c.output.channels;
        // What the open sets up.
        ChannelMix mix;
        mix.configure(c.card, c.output, AudioChannelsChoice::AsDelivered, rate);
        PassThrough pass(in_ch, rate, 22, 40, max_packet);
        GainRamp ramp(rate);
        std::vector<float> in(std::size_t{max_packet} * in_ch), out, mapped;
        std::vector<std::int16_t> int16s;
        out.reserve(pass.max_out_frames() * in_ch);
        mapped.reserve(pass.max_out_frames() * out_ch);
        int16s.reserve(pass.max_out_frames() * out_ch);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(static_cast<double>(i % 97) / 97.0 - 0.5);

        allocations = 0;
        counting = true;
        double now = 0, queued = 0;
        std::uint64_t packets = 0;
        for (std::uint32_t size = 1; size <= max_packet; size += c.size_step, ++packets) {
            // The output takes its frames at 48 kHz in the meantime.
            const double dt = static_cast<double>(size) / rate;
            pass.sample(static_cast<std::uint32_t>(queued), now + dt / 2);
            now += dt;
            queued = std::max(0.0, queued - dt * rate);
            // Now and then a silent packet, a mute, another choice.
            const bool silent = packets % 13 == 0;
            pass.process(silent ? nullptr : in.data(), size, static_cast<std::uint32_t>(queued), now, out);
            const std::size_t frames = out.size() / in_ch;
            mapped.resize(frames * out_ch);
            mix.mix(out.data(), mapped.data(), frames);
            if (packets % 50 == 0)
                mix.set_choice(packets % 100 == 0 ? AudioChannelsChoice::Mono : AudioChannelsChoice::AsDelivered);
            ramp.set_target(packets % 31 == 0 ? 0.0f : 0.5f);
            ramp.apply(mapped.data(), frames, out_ch);
            int16s.resize(frames * out_ch);
            float_to_int16(mapped.data(), int16s.data(), frames * out_ch);
            queued += static_cast<double>(frames);
        }
        counting = false;
        EXPECT_EQ(allocations.load(), 0u) << packets << " packets";
        EXPECT_GT(pass.counts().refills, 0u);  // the path's every branch was taken
    }
}

}  // namespace
}  // namespace tallowmere
