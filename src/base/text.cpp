#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/unicode.h"

namespace tallowmere {
namespace {

// Written once by start-up before any other thread exists, read-only after:
// the thread start that follows publishes it, so no atomic is needed.
bool g_english = true;

constexpr std::uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr std::uint16_t kLangGerman = 0x07;

}  // namespace

void set_english(bool e) { g_english = e; }
bool english() { return g_english; }

std::string_view tr(std::string_view de, std::string_view en) { return g_english ? en : de; }

std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(tmpl.size() + 16);
    const auto* next = values.begin();
    const bool one = values.size() == 1;
    std::size_t i = 0;
    while (i < tmpl.size()) {
        const std::size_t at = tmpl.find("{}", i);
        if (at == std::string_view::npos || next == values.end()) break;
        out.append(tmpl.substr(i, at - i));
        out.append(*next);
        if (!one) ++next;
        i = at + 2;
    }
    out.append(tmpl.substr(std::min(i, tmpl.size())));
    return out;
}

std::string fixed_point(double value, int decimals) {
    // Exact decimal expansion, rounded half to even: the same digits on every
    // C runtime (MinGW's and MSVC's printf disagree on some ties).
    // Room for the 309 integer digits of the largest double, sign, point.
    const int places = std::max(decimals, 0);
    std::string out(static_cast<std::size_t>(places) + 320, '\0');
    const auto r = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, places);
    out.resize(r.ec == std::errc{} ? static_cast<std::size_t>(r.ptr - out.data()) : 0);
    return out;
}

std::string number_text(double value, int decimals) {
    std::string s = fixed_point(value, decimals);
    if (!g_english) std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

bool decide_english(const std::vector<std::string>& args, std::uint16_t user_ui_language) {
    const auto it = std::find(args.begin(), args.end(), "--lang");
    if (it != args.end() && it + 1 != args.end()) {
        const std::string value = lower_utf8(*(it + 1));
        // Both prefixes are two ASCII letters, so "at least two characters"
        // holds whenever one of them matches.
        if (value.starts_with("en")) return true;
        if (value.starts_with("de")) return false;
    }
    return (user_ui_language & kPrimaryLanguageMask) != kLangGerman;
}

int volume_percent(float volume) noexcept {
    if (std::isnan(volume)) return 0;
    return static_cast<int>(std::lround(100.0f * std::clamp(volume, 0.0f, 1.0f)));
}

}  // namespace tallowmere
