/*
 * Turns doubles and byte strings into printable diagnostic text. Strings are walked one UTF-8
 * sequence at a time: utf8_sequence_length decides whether the bytes at the current position are
 * well formed, and diag_string then copies them or escapes them. No state is kept between calls.
 */
#include "base/diag_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace tallowmere {

std::string diag_float(double v) {
    // NaN and infinities leave first, since the ".0" step below would otherwise turn "inf" into
    // "inf.0".
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed notation without a precision gives the shortest digits that
    // round-trip; the largest double needs 309 digits before the point.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc{}) return "NaN";  // cannot happen with this buffer size
    std::string out(buf, r.ptr);
    // Whole numbers come out without a point: 2.0 gives "2", then "2.0"; negative zero gives
    // "-0.0".
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

namespace {

void append_hex_escape(std::string& out, const char* prefix, std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\%s{%x}", prefix, static_cast<unsigned>(v));
    out += buf;
}

// Length of the well-formed UTF-8 sequence starting at s[i], or 0.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) noexcept {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    // Bounds for the second byte only; E0 and F0 raise the lower one to reject overlong forms, F4
    // lowers the upper one to stop at U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c == 0xE0) {
        n = 3;
        lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC)
        n = 3;
    else if (c == 0xED) {
        n = 3;
        hi = 0x9F;
    }  // no surrogates
    else if (c >= 0xEE && c <= 0xEF)
        n = 3;
    else if (c == 0xF0) {
        n = 4;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3)
        n = 4;
    else if (c == 0xF4) {
        n = 4;
        hi = 0x8F;
    } else
        return 0;
    // Must precede the reads below: a sequence cut off by the end counts as malformed.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

std::string diag_string(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) {
            append_hex_escape(out, "x", c);
            // Advancing a single byte resynchronises at once: E2 82 41 gives \x{e2}\x{82}A.
            ++i;
            continue;
        }
        if (n == 1) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    append_hex_escape(out, "u", c);
                else
                    out += static_cast<char>(c);
            }
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls.
            append_hex_escape(out, "u", static_cast<unsigned char>(s[i + 1]));
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out += '"';
    return out;
}

}  // namespace tallowmere
