// PLACEHOLDER (to be replaced by the real language/text implementation).
#include "main/text.h"

#include <atomic>
#include <cstdio>

namespace tallowmere {
namespace {
// Chooses German or English wording and decimal marks by one shared flag, read on each call, so
// set_english must run before any text that should follow it is made.
bool g_english = true;
}

void set_english(bool e) { g_english = e; }
bool english() { return g_english; }
std::string_view tr(std::string_view de, std::string_view en) { return g_english ? en : de; }

std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
    std::string out;
    auto it = values.begin();
    // A lone value fills every {}; several are used up in order, and a {} left after the last
    // stays as written.
    const bool one = values.size() == 1;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && it != values.end()) {
            out += *it;
            if (!one) ++it;
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

std::string fixed_point(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string number_text(double v, int decimals) {
    std::string s = fixed_point(v, decimals);
    if (!g_english)
        for (char& c : s)
            if (c == '.') c = ',';
    return s;
}

// The low ten bits hold the primary language, so 0x0407 and 0x0C07 both mask to 0x07, German.
bool decide_english(const std::vector<std::string>&, std::uint16_t lang) { return (lang & 0x3FF) != 0x07; }

}  // namespace tallowmere
