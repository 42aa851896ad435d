// The parts of Unicode the program needs, from tables generated out of the
// Unicode Character Database (tools/gen_unicode.py): full lowercase mapping,
// alphabetic/numeric classes, white space. All text is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tallowmere {

// Full Unicode lowercase mapping: the simple mappings, the unconditional
// multi-scalar ones of SpecialCasing (U+0130 -> "i\u0307") and the
// language-independent Final_Sigma rule (a word-final capital sigma becomes
// U+03C2). No locale rules (Turkish, Lithuanian). Invalid UTF-8 bytes are
// passed through unchanged.
std::string lower_utf8(std::string_view s);

bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_white_space(char32_t c);

// Decodes one scalar at s[i], advancing i; invalid bytes give U+FFFD and advance by one.
char32_t next_scalar(std::string_view s, std::size_t& i);
// Surrogates and values above U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Leading and trailing Unicode white space removed.
std::string_view trim_unicode(std::string_view s);
// True when s is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view s);

}  // namespace tallowmere
