// Which field of a frame is shown first, and when the second one is due.
// Deinterlacing shows every frame as two full pictures: the first field at
// once, the other half a frame period later, unless a newer frame comes first.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/choices.h"
#include "capture/types.h"

namespace tallowmere {

// The field whose rows pass through the conversion (the shader's `field`).
enum class Field : std::int8_t { None = -1, Top = 0, Bottom = 1 };

// deinterlace: the setting (a value no enumerator names counts as auto);
// interlaced: the frame's ColorInfo::interlaced (absent = progressive,
// true = top field first, false = bottom field first).
Field first_field(DeinterlaceChoice deinterlace, std::optional<bool> interlaced) noexcept;

constexpr Field other_field(Field f) noexcept {
    return f == Field::Top ? Field::Bottom : f == Field::Bottom ? Field::Top : Field::None;
}

// Half a frame period of the chosen mode: 0.5 / r seconds, r clamped to
// 10..120; 30 fps when no mode is chosen, and a rate with denominator 0 counts
// as 0 (hence 10).
double second_field_delay(const std::optional<NativeType>& chosen) noexcept;

// The pending second field of the last frame.
class FieldSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // A frame was converted with `first`: with deinterlacing, the other field
    // becomes due after `delay_s`; without, nothing is pending. Replaces any
    // second field still pending from an older frame.
    void on_new_frame(Field first, Clock::time_point now, double delay_s) noexcept;

    // The last frame was converted again with new settings and `first`: a
    // pending second field keeps its deadline but follows the new choice,
    // and is dropped when deinterlacing is now off.
    void on_repeat(Field first) noexcept;

    // The second field when its deadline has passed (it is then no longer
    // pending), else nothing.
    std::optional<Field> take_due(Clock::time_point now) noexcept;

    bool pending() const noexcept { return deadline_.has_value(); }
    void clear() noexcept { deadline_.reset(); }

    // The wait timeout: `limit_ms`, or the milliseconds until the deadline
    // when fewer, rounded up so that the wait never ends just before it.
    std::uint32_t timeout_ms(Clock::time_point now, std::uint32_t limit_ms) const noexcept;

private:
    std::optional<Clock::time_point> deadline_;
    Field second_ = Field::None;
};

}  // namespace tallowmere
