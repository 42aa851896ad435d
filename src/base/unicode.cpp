#include "base/unicode.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/unicode_tables.h"

namespace tallowmere {
namespace {

namespace ut = unicode_tables;

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kCapitalSigma = 0x03A3;

bool in_ranges(std::span<const ut::Range> table, char32_t c) {
    // The last range whose lo is <= c is the only one that can hold c.
    const auto it = std::upper_bound(table.begin(), table.end(), c,
                                     [](char32_t v, const ut::Range& r) { return v < r.lo; });
    return it != table.begin() && c <= std::prev(it)->hi;
}

struct Decoded {
    char32_t c;
    std::size_t length;
};

// Strict decoding of one scalar at s[i] (Unicode's table of well-formed
// byte sequences): no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<Decoded> decode_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return Decoded{b0, 1};

    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong below U+0800
        if (b0 == 0xED) hi = 0x9F;  // surrogates U+D800..DFFF
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong below U+10000
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return std::nullopt;  // continuation byte, C0/C1, F5..FF
    }
    if (s.size() - i < length) return std::nullopt;
    if (byte(1) < lo || byte(1) > hi) return std::nullopt;
    char32_t c = b0 & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char t = byte(k);
        if ((t & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (t & 0x3Fu);
    }
    return Decoded{c, length};
}

// The scalar that ends right before s[end], if the bytes there form one.
std::optional<Decoded> decode_before(std::string_view s, std::size_t end) {
    for (std::size_t k = 1; k <= 4 && k <= end; ++k) {
        const auto d = decode_at(s, end - k);
        if (d && d->length == k) return d;
    }
    return std::nullopt;
}

// One code unit of the text as lower_utf8 sees it: a scalar, or a byte that
// belongs to no well-formed sequence (kept as it is).
struct Unit {
    char32_t c;
    bool invalid;
};

bool is_cased(const Unit& u) { return !u.invalid && in_ranges(ut::kCased, u.c); }
bool is_case_ignorable(const Unit& u) { return !u.invalid && in_ranges(ut::kCaseIgnorable, u.c); }

// Unicode's Final_Sigma condition: a cased letter before (skipping
// case-ignorable ones) and none after. The one context rule of the default
// lowercase mapping that does not depend on a language.
bool final_sigma(const std::vector<Unit>& units, std::size_t at) {
    std::size_t i = at;
    bool cased_before = false;
    while (i > 0) {
        --i;
        if (is_case_ignorable(units[i])) continue;
        cased_before = is_cased(units[i]);
        break;
    }
    if (!cased_before) return false;
    for (std::size_t j = at + 1; j < units.size(); ++j) {
        if (is_case_ignorable(units[j])) continue;
        return !is_cased(units[j]);
    }
    return true;
}

void append_lower(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
        return;
    }
    for (const ut::LowerSpecial& sp : ut::kLowerSpecials) {
        if (sp.c == c) {
            for (std::uint32_t k = 0; k < sp.count; ++k) append_utf8(out, sp.to[k]);
            return;
        }
    }
    const auto it = std::upper_bound(ut::kLowerRuns.begin(), ut::kLowerRuns.end(), c,
                                     [](char32_t v, const ut::LowerRun& r) { return v < r.lo; });
    if (it != ut::kLowerRuns.begin()) {
        const ut::LowerRun& r = *std::prev(it);
        if (c <= r.hi && (c - r.lo) % r.stride == 0) {
            append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(c) + r.delta));
            return;
        }
    }
    append_utf8(out, c);
}

}  // namespace

std::string lower_utf8(std::string_view s) {
    std::vector<Unit> units;
    units.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (const auto d = decode_at(s, i)) {
            units.push_back({d->c, false});
            i += d->length;
        } else {
            units.push_back({static_cast<unsigned char>(s[i]), true});
            ++i;
        }
    }
    std::string out;
    out.reserve(s.size());
    for (std::size_t k = 0; k < units.size(); ++k) {
        const Unit& u = units[k];
        if (u.invalid)
            out += static_cast<char>(u.c);
        else if (u.c == kCapitalSigma && final_sigma(units, k))
            append_utf8(out, 0x03C2);  // final small sigma
        else
            append_lower(out, u.c);
    }
    return out;
}

bool is_alphabetic(char32_t c) { return in_ranges(ut::kAlphabetic, c); }
bool is_numeric(char32_t c) { return in_ranges(ut::kNumeric, c); }
bool is_white_space(char32_t c) { return in_ranges(ut::kWhiteSpace, c); }

char32_t next_scalar(std::string_view s, std::size_t& i) {
    if (const auto d = decode_at(s, i)) {
        i += d->length;
        return d->c;
    }
    ++i;
    return kReplacement;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string_view trim_unicode(std::string_view s) {
    while (!s.empty()) {
        const auto d = decode_at(s, 0);
        if (!d || !is_white_space(d->c)) break;
        s.remove_prefix(d->length);
    }
    while (!s.empty()) {
        const auto d = decode_before(s, s.size());
        if (!d || !is_white_space(d->c)) break;
        s.remove_suffix(d->length);
    }
    return s;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode_at(s, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

}  // namespace tallowmere
