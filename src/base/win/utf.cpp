// UTF-16 <-> UTF-8 at the Windows edge; the UTF-8 side is the portable codec
// of base/unicode.h, so both directions agree on what is valid.
//
// Thread: any; no state.
#include "base/win/utf.h"

#include "base/unicode.h"

namespace tallowmere {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-16; returns false at the first unpaired surrogate when strict,
// else writes U+FFFD for it.
bool decode(std::wstring_view w, std::string& out, bool strict) {
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char32_t u = static_cast<char16_t>(w[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
            const char32_t l = static_cast<char16_t>(w[i + 1]);
            if (l >= 0xDC00 && l <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) return false;
            append_utf8(out, kReplacement);
            continue;
        }
        append_utf8(out, u);
    }
    return true;
}

}  // namespace

std::optional<std::string> utf8_strict(std::wstring_view w) {
    std::string out;
    if (!decode(w, out, true)) return std::nullopt;
    return out;
}

std::string utf8_lossy(std::wstring_view w) {
    std::string out;
    decode(w, out, false);
    return out;
}

std::wstring to_wide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = next_scalar(s, i);
        if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

}  // namespace tallowmere
