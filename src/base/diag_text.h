// The diagnostic text forms of plain values, as the probe report writes them:
// floats in their shortest round-trip decimal form, texts quoted with
// backslash escapes. Shared by every subsystem's to_diag helpers.
#pragma once

#include <string>
#include <string_view>

namespace tallowmere {

// Shortest decimal text that reads back as the same double, never in
// exponent form and always with at least one digit after the point:
// 60.0, 59.94, 0.0001, -0.0. Non-finite values give "NaN", "inf", "-inf".
std::string diag_float(double v);

// The text in double quotes. Inside, a double quote and a backslash get a
// backslash before them; line feed, carriage return, tab and NUL become \n,
// \r, \t, \0; every other control character (C0, DEL, C1) becomes \u{hex}.
// Bytes that are not valid UTF-8 become \x{hex} so the report stays
// readable whatever a driver hands us.
std::string diag_string(std::string_view s);

// "true" / "false".
inline std::string_view diag_bool(bool b) noexcept { return b ? "true" : "false"; }

}  // namespace tallowmere
