// The interface language and the German/English text pairs. The language is
// decided once at start-up, before any other thread runs, and only read
// afterwards (no lock needed).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

void set_english(bool english);
bool english();

// Picks the member of a pair for the current language; German comes first.
std::string_view tr(std::string_view de, std::string_view en);

// Replaces the "{}" placeholders of a template with the values, in order.
// With exactly one value every "{}" gets that value.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values);

// A number with a fixed count of decimals; in German the point is a comma.
std::string number_text(double value, int decimals);
// The same, always with a point (probe report, log line).
std::string fixed_point(double value, int decimals);

// The whole percentage a volume (0..1) is shown as: toast, menu and overlay.
int volume_percent(float volume) noexcept;

// The language rule: the first "--lang" and the argument after it ("en..."
// or "de..." after full Unicode lowercasing, at least two characters), else
// the user's default UI language (primary language 0x07 = German).
bool decide_english(const std::vector<std::string>& args, std::uint16_t user_ui_language);

}  // namespace tallowmere
