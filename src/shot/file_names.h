// Screenshot file names: "Tallowmere 2025-03-07 21-05-09.png", and when that
// name is taken within the same second "Tallowmere 2025-03-07 21-05-09 (2).png",
// "(3)" and so on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere {

// The local wall-clock time of a screenshot, to the second.
struct LocalTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
};

// "Tallowmere YYYY-MM-DD HH-MM-SS" (zero-padded to 4, 2, 2, 2, 2, 2 digits).
std::string screenshot_stem(const LocalTime& t);

// The n-th candidate name for a stem: n 1 gives "{stem}.png", n >= 2 gives
// "{stem} ({n}).png". The counter starts at 2, so 0 and 1 both mean the
// plain name.
std::string screenshot_file_name(std::string_view stem, std::uint32_t n);

}  // namespace tallowmere
