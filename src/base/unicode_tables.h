// Range tables generated from the Unicode Character Database by
// tools/gen_unicode.py (the data lives in unicode_tables.cpp). Every table is
// sorted by code point and its ranges never overlap, so a lookup is one binary
// search. Only unicode.cpp uses these directly.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tallowmere::unicode_tables {

struct Range {
    char32_t lo;
    char32_t hi;  // inclusive
};

// The code points lo, lo + stride, ... up to hi lower-case to c + delta.
// Stride 2 covers the alternating upper/lower pairs of Latin Extended-A etc.
struct LowerRun {
    char32_t lo;
    char32_t hi;
    std::int32_t delta;
    std::uint32_t stride;
};

// A lowercase mapping to more than one scalar (U+0130 -> "i\u0307").
struct LowerSpecial {
    char32_t c;
    std::uint32_t count;
    char32_t to[3];
};

extern const std::string_view kVersion;
extern const std::span<const Range> kAlphabetic;
extern const std::span<const Range> kNumeric;
extern const std::span<const Range> kWhiteSpace;
extern const std::span<const Range> kCased;
extern const std::span<const Range> kCaseIgnorable;
extern const std::span<const LowerRun> kLowerRuns;
extern const std::span<const LowerSpecial> kLowerSpecials;

}  // namespace tallowmere::unicode_tables
