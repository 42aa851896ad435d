/*
 * Converts text between UTF-16 and UTF-8, keeping no state between calls. Towards UTF-8, both
 * entry points share one decoder and differ in how they treat an unpaired surrogate: one gives no
 * result at all, the other puts U+FFFD in its place. Towards UTF-16 there is no failure result,
 * since bad bytes become U+FFFD and the conversion goes on.
 */
#include "main/win/utf.h"

namespace tallowmere {
namespace {

void put_utf8(std::string& out, char32_t c) {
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

// Decodes UTF-16; returns false at the first unpaired surrogate when strict.
bool decode(std::wstring_view w, std::string& out, bool strict) {
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char32_t u = static_cast<char16_t>(w[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
            const char32_t l = static_cast<char16_t>(w[i + 1]);
            if (l >= 0xDC00 && l <= 0xDFFF) {
                // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) return false;
            put_utf8(out, 0xFFFD);
            continue;
        }
        put_utf8(out, u);
    }
    return true;
}

}  // namespace

std::optional<std::string> utf8_strict(std::wstring_view w) {
    std::string out;
    // Text decoded before the bad unit is dropped, so callers never see a partial result.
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
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= s.size();
            // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3
            // or 4 bytes.
            char32_t v = b & (0x7F >> len);
            for (std::size_t k = 1; ok && k < len; ++k) {
                const unsigned char t = static_cast<unsigned char>(s[i + k]);
                ok = (t & 0xC0) == 0x80;
                v = (v << 6) | (t & 0x3F);
            }
            static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            // The minimum per length rejects overlong forms: C0 80 decodes to 0, below 0x80.
            if (ok && v >= least[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                c = v;
            } else {
                // Skip just the lead byte, so that what follows is read afresh: E2 41 gives U+FFFD
                // and then "A".
                len = 1;
            }
        }
        i += len;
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
