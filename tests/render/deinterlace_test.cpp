/*
 * Checks which field of a frame is converted first, how long the second one waits, and how the
 * schedule hands it out. first_field turns the setting and the frame's own field order into the
 * field to convert at once; second_field_delay gives the wait in seconds; FieldSchedule then keeps
 * the second field pending until take_due is called at or after its deadline. Time points are
 * passed in as plain values, so no test sleeps or depends on the speed of the machine.
 */
#include "render/deinterlace.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallowmere {
namespace {

using Clock = FieldSchedule::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(FirstField, FromSettingThenFrame) {
    // An empty optional stands for a progressive frame. A present value says whether the top field
    // comes first.
    const std::optional<bool> progressive, top_first = true, bottom_first = false;
    using D = DeinterlaceChoice;
    struct Case {
        D setting;
        std::optional<bool> frame;
        Field want;
    };
    // Only Auto looks at the frame. Off gives None whatever the frame says, and Top or Bottom win
    // even over a progressive frame or one with the opposite order.
    const Case cases[] = {
        {D::Auto, progressive, Field::None},
        {D::Auto, top_first, Field::Top},
        {D::Auto, bottom_first, Field::Bottom},
        {D::Off, top_first, Field::None},
        {D::Off, bottom_first, Field::None},
        {D::Top, progressive, Field::Top},
        {D::Top, bottom_first, Field::Top},
        {D::Bottom, progressive, Field::Bottom},
        {D::Bottom, top_first, Field::Bottom},
        {static_cast<D>(9), top_first, Field::Top},  // a value no enumerator names counts as auto
    };
    for (const Case& c : cases)
        EXPECT_EQ(first_field(c.setting, c.frame), c.want) << int(c.setting) << " " << (c.frame ? int(*c.frame) : -1);
    EXPECT_EQ(other_field(Field::Top), Field::Bottom);
    EXPECT_EQ(other_field(Field::Bottom), Field::Top);
    EXPECT_EQ(other_field(Field::None), Field::None);
}

NativeType mode(std::uint32_t num, std::uint32_t den) {
    NativeType t;
    t.rate_num = num;
    t.rate_den = den;
    return t;
}

TEST(SecondFieldDelay, HalfAFramePeriodWithTheRateClamped) {
    // 60000/1001 is about 59.94 frames a second, so half a period is about 8.34 ms.
    EXPECT_NEAR(second_field_delay(mode(60000, 1001)), 0.5 / 59.94005994, 1e-9);
    EXPECT_NEAR(second_field_delay(mode(0, 0)), 0.05, 1e-12) << "denominator 0: rate 0, clamped to 10";
    // 200 is lowered to 120, giving about 4.17 ms, and the 5 below is raised to 10, giving 50 ms.
    EXPECT_NEAR(second_field_delay(mode(200, 1)), 0.5 / 120, 1e-12);
    EXPECT_NEAR(second_field_delay(mode(5, 1)), 0.05, 1e-12);
    EXPECT_NEAR(second_field_delay(std::nullopt), 0.5 / 30, 1e-12) << "no mode chosen: 30";
}

// Drives the schedule as the loop does: frames at given times, and polls.
// Returns the fields converted, in order.
struct Trace {
    FieldSchedule s;
    std::vector<Field> converted;
    // The first field counts as converted the moment the frame arrives; only the second goes
    // through the schedule.
    void frame(Field first, Clock::time_point at, double delay) {
        converted.push_back(first);
        s.on_new_frame(first, at, delay);
    }
    void poll(Clock::time_point at) {
        if (auto f = s.take_due(at)) converted.push_back(*f);
    }
};

TEST(FieldSchedule, InterlacedFramesGiveTwoPicturesEach) {
    const Clock::time_point t0{};
    const double delay = second_field_delay(mode(30, 1));  // 16.7 ms
    for (Field first : {Field::Top, Field::Bottom}) {
        Trace tr;
        // Each round polls before the 16.7 ms deadline, just after it and once more. The second
        // field must come out exactly once, and before the next frame 33 ms later could replace
        // it.
        for (int i = 0; i < 3; ++i) {
            const auto at = t0 + milliseconds(33 * i);
            tr.frame(first, at, delay);
            tr.poll(at + milliseconds(10));  // too early
            tr.poll(at + milliseconds(17));  // due
            tr.poll(at + milliseconds(20));  // already taken
        }
        const Field second = other_field(first);
        EXPECT_EQ(tr.converted, (std::vector<Field>{first, second, first, second, first, second}));
    }
}

TEST(FieldSchedule, ProgressiveFrameWithForcedTopStillMakesTwoFields) {
    Trace tr;
    const Field first = first_field(DeinterlaceChoice::Top, std::nullopt);
    tr.frame(first, Clock::time_point{}, 0.01);
    tr.poll(Clock::time_point{} + milliseconds(11));
    EXPECT_EQ(tr.converted, (std::vector<Field>{Field::Top, Field::Bottom}));
}

TEST(FieldSchedule, OffAndProgressiveAutoScheduleNothing) {
    for (Field first : {first_field(DeinterlaceChoice::Off, true), first_field(DeinterlaceChoice::Auto, std::nullopt)}) {
        FieldSchedule s;
        s.on_new_frame(first, Clock::time_point{}, 0.01);
        EXPECT_FALSE(s.pending());
        // Even long after the delay has passed nothing falls due, because None as the first field
        // leaves no second one.
        EXPECT_FALSE(s.take_due(Clock::time_point{} + milliseconds(100)));
        // With nothing pending the wait is the caller's upper limit, unchanged.
        EXPECT_EQ(s.timeout_ms(Clock::time_point{}, 100), 100u);
    }
}

TEST(FieldSchedule, ANewFrameCancelsThePendingSecondField) {
    Trace tr;
    const Clock::time_point t0{};
    // The deadlines are 16.7 ms for this frame and 21.7 ms for the next one, so the polls at 18
    // and 22 ms tell them apart.
    tr.frame(Field::Top, t0, 0.0167);
    tr.frame(Field::Top, t0 + milliseconds(5), 0.0167);  // before the first frame's deadline
    tr.poll(t0 + milliseconds(18));                      // the first frame's deadline: nothing
    tr.poll(t0 + milliseconds(22));                      // the second frame's deadline
    EXPECT_EQ(tr.converted, (std::vector<Field>{Field::Top, Field::Top, Field::Bottom}));

    FieldSchedule s;
    s.on_new_frame(Field::Top, t0, 0.0167);
    s.on_new_frame(Field::None, t0 + milliseconds(1), 0.0167);  // deinterlacing switched off meanwhile
    EXPECT_FALSE(s.take_due(t0 + milliseconds(50)));
}

TEST(FieldSchedule, RepeatFollowsTheNewChoice) {
    const Clock::time_point t0{};
    FieldSchedule s;
    s.on_new_frame(Field::Top, t0, 0.01);
    s.on_repeat(Field::Bottom);  // user switched to bottom-first before the deadline
    // The pending field is now the opposite of Bottom, while the deadline stays at 10 ms. A poll
    // exactly on the deadline already counts as due.
    EXPECT_EQ(s.take_due(t0 + milliseconds(10)), Field::Top);

    s.on_new_frame(Field::Top, t0, 0.01);
    s.on_repeat(Field::None);  // switched off: no second field any more
    EXPECT_FALSE(s.pending());

    FieldSchedule idle;
    idle.on_repeat(Field::Top);  // switched on while nothing is pending: waits for the next frame
    EXPECT_FALSE(idle.pending());
}

TEST(FieldSchedule, TimeoutReachesTheDeadlineButNeverMore) {
    const Clock::time_point t0{};
    FieldSchedule s;
    s.on_new_frame(Field::Top, t0, 0.5 / 59.94);  // 8.34 ms
    EXPECT_EQ(s.timeout_ms(t0, 100), 9u) << "rounded up: the wait ends after the deadline";
    // About 0.04 ms is left, which still becomes 1 ms; rounding down to 0 would make the loop spin
    // until the deadline.
    EXPECT_EQ(s.timeout_ms(t0 + microseconds(8300), 100), 1u);
    EXPECT_EQ(s.timeout_ms(t0 + milliseconds(9), 100), 0u);
    s.on_new_frame(Field::Top, t0, 0.05);  // 10 fps clamp
    EXPECT_EQ(s.timeout_ms(t0, 100), 50u);
    // The caller's limit of 20 ms wins over the 50 ms still to go.
    EXPECT_EQ(s.timeout_ms(t0, 20), 20u);
}

}  // namespace
}  // namespace tallowmere
