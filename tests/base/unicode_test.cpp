#include "base/unicode.h"

#include <gtest/gtest.h>

#include "base/unicode_tables.h"

namespace tallowmere {
namespace {

TEST(Lowercase, WhereAsciiFoldingIsWrong) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"ABC xyz 019 -_", "abc xyz 019 -_"},
        {"ÄÖÜ ẞ ß", "äöü ß ß"},
        {"ÀÉÎÕÇÑ", "àéîõçñ"},
        // U+0130 has a two-scalar lowercase: i + combining dot above.
        {"\xC4\xB0", "i\xCC\x87"},
        {"\xC4\xB0STANBUL", "i\xCC\x87stanbul"},
        // Dotless i and the Kelvin/Angstrom signs.
        {"I\xC4\xB1", "i\xC4\xB1"},
        {"\xE2\x84\xAA\xE2\x84\xAB", "k\xC3\xA5"},
        // Greek, including the word-final sigma.
        {"ΑΒΓΔ", "αβγδ"},
        {"Σ", "σ"},
        {"ΟΔΟΣ", "οδος"},
        {"ΟΔΟΣ ΣΑΣ", "οδος σας"},
        {"ΣΑ", "σα"},
        {"ΑΣ'", "ας'"},    // an apostrophe is case-ignorable
        {"ΑΣ'Α", "ασ'α"},  // ... and does not end the word
        {"ΑΣ1", "ας1"},    // a digit is not cased
        {"1Σ", "1σ"},      // nothing cased before
        // Cyrillic, Armenian, Georgian, Deseret (4-byte scalars).
        {"МОСКВА Ёж", "москва ёж"},
        {"ԱԲԳ", "աբգ"},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        // Fullwidth Latin lowercases to fullwidth, not to ASCII.
        {"\xEF\xBC\xA1\xEF\xBC\xBA", "\xEF\xBD\x81\xEF\xBD\x9A"},
        // Roman numerals and circled letters have case.
        {"\xE2\x85\xAB", "\xE2\x85\xBB"},
        {"\xE2\x92\xB6", "\xE2\x93\x90"},
        // Latin Extended-A alternates upper/lower (stride-2 runs).
        {"\xC4\x80\xC4\x81\xC4\x82", "\xC4\x81\xC4\x81\xC4\x83"},
        // Titlecase digraph Dž lowers to dž.
        {"\xC7\x85", "\xC7\x86"},
        // Characters without case stay; CJK stays.
        {"東京 123 ½", "東京 123 ½"},
        // Invalid bytes pass through untouched, also between letters.
        {"A\xFF"
         "B\xC0\xAF"
         "C\xED\xA0\x80",
         "a\xFF"
         "b\xC0\xAF"
         "c\xED\xA0\x80"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lower_utf8(c.in), c.out) << c.in;
}

TEST(Classes, AlphabeticNumericWhiteSpace) {
    struct Case {
        char32_t c;
        bool alphabetic, numeric, white;
    };
    const Case cases[] = {
        {U'a', true, false, false},
        {U'Z', true, false, false},
        {U'0', false, true, false},
        {U'9', false, true, false},
        {U'_', false, false, false},
        {U'-', false, false, false},
        {U'ä', true, false, false},
        {U'ß', true, false, false},
        {U'ª', true, false, false},  // feminine ordinal: Lo
        {U'²', false, true, false},  // superscript two: No
        {U'½', false, true, false},  // vulgar fraction: No
        {U'Ⅻ', true, true, false},   // roman numeral twelve: Nl, and Alphabetic
        {U'०', false, true, false},  // Devanagari digit zero: Nd
        {U'९', false, true, false},
        {U'क', true, false, false},        // Devanagari ka
        {U'\u0903', true, false, false},   // Devanagari visarga: a mark, but Other_Alphabetic
        {U'\u0301', false, false, false},  // combining acute: not alphabetic
        {U'東', true, false, false},       // CJK ideograph (a First/Last range)
        {U'\U00020000', true, false, false},
        {U'〇', true, true, false},            // ideographic zero: Nl
        {U'一', true, false, false},           // CJK "one" is a letter, not a number
        {U'\u0660', false, true, false},       // Arabic-Indic digit zero
        {U'\U0001D7CE', false, true, false},   // mathematical bold digit zero
        {U'\U0001F600', false, false, false},  // emoji
        {U'\uAC00', true, false, false},       // Hangul syllable
        {U' ', false, false, true},
        {U'\t', false, false, true},
        {U'\n', false, false, true},
        {U'\r', false, false, true},
        {U'\v', false, false, true},
        {U'\f', false, false, true},
        {U'\u0085', false, false, true},
        {U'\u00A0', false, false, true},
        {U'\u1680', false, false, true},
        {U'\u2000', false, false, true},
        {U'\u200A', false, false, true},
        {U'\u200B', false, false, false},  // zero width space is not White_Space
        {U'\u2028', false, false, true},
        {U'\u202F', false, false, true},
        {U'\u3000', false, false, true},
        {U'\uFEFF', false, false, false},
        {0x1F, false, false, false},
        {0x10FFFF, false, false, false},
        {0, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(is_white_space(c.c), c.white) << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

TEST(Tables, SortedAndDisjoint) {
    namespace ut = unicode_tables;
    for (const auto table : {ut::kAlphabetic, ut::kNumeric, ut::kWhiteSpace, ut::kCased, ut::kCaseIgnorable}) {
        ASSERT_FALSE(table.empty());
        for (std::size_t k = 0; k < table.size(); ++k) {
            EXPECT_LE(table[k].lo, table[k].hi);
            if (k > 0) EXPECT_LT(table[k - 1].hi, table[k].lo);
        }
    }
    for (std::size_t k = 1; k < ut::kLowerRuns.size(); ++k) EXPECT_LT(ut::kLowerRuns[k - 1].hi, ut::kLowerRuns[k].lo);
    EXPECT_EQ(ut::kVersion, "15.0.0");
}

TEST(Utf8, ValidityIsStrict) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII \x7F", true},
        {"\xC2\x80", true},          // U+0080
        {"\xDF\xBF", true},          // U+07FF
        {"\xE0\xA0\x80", true},      // U+0800
        {"\xED\x9F\xBF", true},      // U+D7FF
        {"\xEE\x80\x80", true},      // U+E000
        {"\xEF\xBF\xBF", true},      // U+FFFF
        {"\xF0\x90\x80\x80", true},  // U+10000
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {std::string_view("\0", 1), true},
        {"\x80", false},  // lone continuation
        {"\xBF", false},
        {"\xC0\x80", false},                  // overlong NUL
        {"\xC1\xBF", false},                  // overlong
        {"\xE0\x9F\xBF", false},              // overlong U+07FF
        {"\xF0\x8F\xBF\xBF", false},          // overlong U+FFFF
        {"\xED\xA0\x80", false},              // U+D800
        {"\xED\xBF\xBF", false},              // U+DFFF
        {"\xED\xA0\xBD\xED\xB8\x80", false},  // CESU-8 surrogate pair
        {"\xF4\x90\x80\x80", false},          // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xFE", false},
        {"\xFF", false},
        {"\xC2", false},  // truncated
        {"\xE2\x82", false},
        {"\xF0\x9F\x98", false},
        {"\xC2\x41", false},  // continuation missing
        {"\xE2\x28\xA1", false},
        {"ok\xEF\xBB\xBF", true},  // a BOM is a valid scalar
    };
    for (const Case& c : cases) {
        std::string hex;
        for (unsigned char b : c.bytes) hex += std::to_string(b) + " ";
        EXPECT_EQ(valid_utf8(c.bytes), c.valid) << hex;
    }
}

TEST(Utf8, DecodeAndEncode) {
    const std::string_view s =
        "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xFF"
        "b";
    std::size_t i = 0;
    const char32_t expected[] = {U'a', U'ä', U'€', U'\U0001F600', 0xFFFD, U'b'};
    const std::size_t ends[] = {1, 3, 6, 10, 11, 12};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(next_scalar(s, i), expected[k]) << k;
        EXPECT_EQ(i, ends[k]) << k;
    }
    // A truncated sequence advances by one byte only, so the next scalar is not lost.
    const std::string_view t =
        "\xE2\x82"
        "A";
    i = 0;
    EXPECT_EQ(next_scalar(t, i), 0xFFFDu);
    EXPECT_EQ(next_scalar(t, i), 0xFFFDu);
    EXPECT_EQ(next_scalar(t, i), U'A');

    std::string out;
    for (const char32_t c : {U'a', U'ä', U'€', U'\U0001F600'}) append_utf8(out, c);
    EXPECT_EQ(out, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
    out.clear();
    append_utf8(out, 0xD800);
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");

    // Every scalar survives encode + decode.
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 97)) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string e;
        append_utf8(e, c);
        ASSERT_TRUE(valid_utf8(e)) << static_cast<std::uint32_t>(c);
        std::size_t j = 0;
        ASSERT_EQ(next_scalar(e, j), c);
        ASSERT_EQ(j, e.size());
    }
}

TEST(Trim, UnicodeWhiteSpace) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"  Konsole  ", "Konsole"},
        {"\t\r\n Konsole \v\f", "Konsole"},
        {"\xC2\xA0Konsole\xE3\x80\x80", "Konsole"},                // NBSP, ideographic space
        {"\xE2\x80\x83 Konsole \xE2\x80\xA8\xC2\x85", "Konsole"},  // em space, line separator, NEL
        {"Two  words", "Two  words"},
        {"\xE2\x80\x8BKonsole", "\xE2\x80\x8BKonsole"},  // zero width space stays
        {"   ", ""},
        {"\xC2\xA0", ""},
        {"", ""},
        {" \xFF ", "\xFF"},  // an invalid byte is not white space
        {" \xA0", "\xA0"},   // a lone continuation byte is not NBSP
    };
    for (const Case& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tallowmere
