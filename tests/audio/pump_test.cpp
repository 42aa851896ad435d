#include "audio/pump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tallowmere {
namespace {

TEST(SampleKind, FromMixFormat) {
    constexpr std::uint16_t pcm = 0x0001;
    struct Case {
        MixFormat f;
        std::optional<SampleKind> kind;
    } cases[] = {
        {{wave_format_ieee_float, 32, false, 2, 48000}, SampleKind::Float32},
        {{wave_format_extensible, 32, true, 2, 48000}, SampleKind::Float32},
        {{wave_format_extensible, 16, false, 2, 48000}, SampleKind::Int16},
        {{pcm, 16, false, 1, 44100}, SampleKind::Int16},
        {{wave_format_extensible, 24, false, 2, 48000}, std::nullopt},  // 24-bit integer
        {{pcm, 24, false, 2, 48000}, std::nullopt},
        {{wave_format_extensible, 32, false, 2, 48000}, std::nullopt},  // 32-bit integer (or 24 in 32)
        {{wave_format_ieee_float, 64, false, 2, 48000}, std::nullopt},  // double
        {{pcm, 8, false, 2, 48000}, std::nullopt},
        {{pcm, 32, true, 2, 48000}, std::nullopt},  // a float sub-format only counts when extensible
    };
    for (const Case& c : cases) EXPECT_EQ(sample_kind(c.f), c.kind) << c.f.format_tag << "/" << c.f.bits_per_sample;
}

TEST(PumpPlan, StaysUnderTheFillLimit) {
    EXPECT_EQ(fill_target_frames(48000), 1920u);
    EXPECT_EQ(fill_target_frames(44100), 1764u);
    EXPECT_EQ(fill_target_frames(192000), 7680u);
    EXPECT_EQ(fill_target_frames(0), 0u);
    EXPECT_EQ(fill_target_frames(0xFFFFFFFFu), 171798691u);  // no overflow

    struct Case {
        std::uint32_t buffer, padding, target, packet;
        PumpPlan plan;
    } cases[] = {
        {1920, 1800, 1920, 480, {120, 360}},    // only the last 120 frames fit
        {1920, 0, 1920, 480, {480, 0}},         // empty buffer takes all
        {1920, 1440, 1920, 480, {480, 0}},      // exactly fills up to the target
        {1920, 1920, 1920, 480, {0, 480}},      // full: the packet is dropped
        {1920, 2000, 1920, 480, {0, 480}},      // over the target (negative room counts as 0)
        {1000, 900, 1920, 480, {100, 380}},     // a buffer smaller than the target limits first
        {800, 900, 1920, 480, {0, 480}},        // padding above a small buffer
        {4096, 100, 1920, 0, {0, 0}},           // an empty packet
        {4096, 100, 1920, 5000, {1820, 3180}},  // a packet larger than the target
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan_packet(c.buffer, c.padding, c.target, c.packet), c.plan)
            << c.buffer << " " << c.padding << " " << c.target << " " << c.packet;
}

// Silence is written like sound: a run of silent packets fills the buffer to
// the target and no further, so a burst of real sound after it is dropped
// instead of piling up.
TEST(PumpPlan, SilentPacketsCountAgainstTheLimit) {
    std::uint32_t padding = 0;
    for (int i = 0; i < 10; ++i) padding += plan_packet(3840, padding, 1920, 480).frames;
    EXPECT_EQ(padding, 1920u);
    EXPECT_EQ(plan_packet(3840, padding, 1920, 480).frames, 0u);
}

TEST(BufferedMs, FramesToMilliseconds) {
    EXPECT_FLOAT_EQ(buffered_ms(1920, 48000), 40.0f);
    EXPECT_FLOAT_EQ(buffered_ms(441, 44100), 10.0f);
    EXPECT_FLOAT_EQ(buffered_ms(0, 48000), 0.0f);
    EXPECT_FLOAT_EQ(buffered_ms(1920, 0), 0.0f);
}

TEST(Gain, VolumeSquaredOrZero) {
    EXPECT_FLOAT_EQ(gain_for(0.5f, false), 0.25f);
    EXPECT_FLOAT_EQ(gain_for(1.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(gain_for(0.0f, false), 0.0f);
    EXPECT_FLOAT_EQ(gain_for(1.0f, true), 0.0f);
    EXPECT_FLOAT_EQ(gain_for(0.5f, true), 0.0f);
    EXPECT_FLOAT_EQ(gain_for(std::numeric_limits<float>::quiet_NaN(), false), 0.0f);
    EXPECT_TRUE(is_unity_gain(1.0f));
    EXPECT_TRUE(is_unity_gain(1.0f + 0.00009f));
    EXPECT_TRUE(is_unity_gain(1.0f - 0.00009f));
    EXPECT_FALSE(is_unity_gain(1.0f + 0.0002f));
    EXPECT_FALSE(is_unity_gain(0.9998f));
}

std::vector<std::int16_t> gained16(std::vector<std::int16_t> s, float g) {
    apply_gain(s.data(), s.size(), SampleKind::Int16, g);
    return s;
}
std::vector<float> gained32(std::vector<float> s, float g) {
    apply_gain(s.data(), s.size(), SampleKind::Float32, g);
    return s;
}

TEST(Gain, SixteenBitClampsAndTruncatesTowardZero) {
    struct Case {
        float gain;
        std::vector<std::int16_t> in, out;
    } cases[] = {
        {0.25f, {-32768, 32767, 4, -4, 0}, {-8192, 8191, 1, -1, 0}},  // 8191.75 -> 8191
        {0.25f, {3, -3, 7, -7}, {0, 0, 1, -1}},                       // 0.75 -> 0, -1.75 -> -1
        {2.0f, {20000, -20000, 100, -100}, {32767, -32768, 200, -200}},
        {1.5f, {32767, -32768}, {32767, -32768}},
        {0.0f, {-32768, 32767, 1}, {0, 0, 0}},
        {1.0f, {-32768, 32767, 5}, {-32768, 32767, 5}},
        {1.00005f, {32767, -32768, 30000}, {32767, -32768, 30000}},  // near 1: untouched
        {std::numeric_limits<float>::quiet_NaN(), {100, -100}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(gained16(c.in, c.gain), c.out) << c.gain;
}

TEST(Gain, FloatSamplesScaleDirectly) {
    EXPECT_EQ(gained32({1.0f, -0.5f, 0.0f, 2.0f}, 0.25f), (std::vector<float>{0.25f, -0.125f, 0.0f, 0.5f}));
    EXPECT_EQ(gained32({1.0f, -1.0f}, 0.0f), (std::vector<float>{0.0f, -0.0f}));
    // Unity leaves even values that a multiplication would change untouched.
    const float odd = 0.123456789f;
    EXPECT_EQ(gained32({odd}, 1.00009f), (std::vector<float>{odd}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(gained32({nan}, 1.0f)[0]));  // untouched, bit for bit
}

TEST(Gain, WorksOnUnalignedBuffers) {
    unsigned char raw[1 + 3 * sizeof(std::int16_t)] = {};
    const std::int16_t in[3] = {-32768, 1000, -7};
    std::memcpy(raw + 1, in, sizeof in);
    apply_gain(raw + 1, 3, SampleKind::Int16, 0.25f);
    std::int16_t out[3];
    std::memcpy(out, raw + 1, sizeof out);
    EXPECT_EQ(out[0], -8192);
    EXPECT_EQ(out[1], 250);
    EXPECT_EQ(out[2], -1);
    EXPECT_EQ(raw[0], 0);
}

TEST(Int16, RoundTripsThroughFloatAndClampsOnTheWayBack) {
    const std::int16_t in[] = {-32768, -1, 0, 1, 12345, 32767};
    float f[6];
    int16_to_float(in, f, 6);
    EXPECT_FLOAT_EQ(f[0], -1.0f);
    EXPECT_FLOAT_EQ(f[4], 12345.0f / 32768);
    std::int16_t back[6];
    float_to_int16(f, back, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], in[i]) << i;  // exact: no drift through a resampler at 1

    struct Case {
        float in;
        std::int16_t out;
    } cases[] = {{1.5f, 32767},
                 {-1.5f, -32768},
                 {1.0f, 32767},
                 {0.49f / 32768, 0},
                 {0.51f / 32768, 1},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 32767}};
    for (const Case& c : cases) {
        std::int16_t o = -5;
        float_to_int16(&c.in, &o, 1);
        EXPECT_EQ(o, c.out) << c.in;
    }
}

}  // namespace
}  // namespace tallowmere
