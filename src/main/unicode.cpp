// PLACEHOLDER (to be replaced by the table-driven implementation).
#include "main/unicode.h"

namespace tallowmere {

// Classifies, lowercases and trims text by ASCII rules, one byte at a time. Bytes from 0x80 up are
// left unchanged by lower_utf8 and end the trimming in trim_unicode.
std::string lower_utf8(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
bool is_alphabetic(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_numeric(char32_t c) { return c >= '0' && c <= '9'; }
bool is_white_space(char32_t c) { return c == ' ' || (c >= 9 && c <= 13); }
// Needs i < s.size() on entry and leaves i one byte further.
char32_t next_scalar(std::string_view s, std::size_t& i) { return static_cast<unsigned char>(s[i++]); }
void append_utf8(std::string& out, char32_t c) { out += static_cast<char>(c); }
// The result points into the caller's bytes, which must outlive it; all-blank input gives an empty
// view.
std::string_view trim_unicode(std::string_view s) {
    while (!s.empty() && is_white_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_white_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}
bool valid_utf8(std::string_view) { return true; }

}  // namespace tallowmere
