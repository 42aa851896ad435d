#include "base/text.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

constexpr std::uint16_t kGermanGermany = 0x0407;
constexpr std::uint16_t kGermanSwiss = 0x0807;
constexpr std::uint16_t kGermanAustria = 0x0C07;
constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::uint16_t kFrench = 0x040C;
// Primary language 0x07 only in the low 10 bits: 0x0447 is Gujarati (0x47),
// 0x0807 is German. A check of the low byte alone would get the first wrong.
constexpr std::uint16_t kGujarati = 0x0447;

TEST(Language, CommandLineAndSystemRule) {
    struct Case {
        std::vector<std::string> args;
        std::uint16_t system;
        bool english;
    };
    const Case cases[] = {
        {{"--lang", "en"}, kGermanGermany, true},
        {{"--lang", "EN"}, kGermanGermany, true},
        {{"--lang", "en-GB"}, kGermanGermany, true},
        {{"--lang", "English"}, kGermanGermany, true},
        {{"--lang", "de"}, kEnglishUs, false},
        {{"--lang", "De"}, kEnglishUs, false},
        {{"--lang", "deutsch"}, kEnglishUs, false},
        {{"--lang", "DEUTSCH"}, kFrench, false},
        // Neither prefix: the system decides.
        {{"--lang", "fr"}, kGermanGermany, false},
        {{"--lang", "fr"}, kEnglishUs, true},
        {{"--lang", "fr"}, kFrench, true},
        {{"--lang", "e"}, kGermanGermany, false},
        {{"--lang", ""}, kGermanGermany, false},
        {{"--lang", "d"}, kEnglishUs, true},
        // Full Unicode lowercase: U+0130 lowers to "i" + U+0307, never "en".
        {{"--lang", "\xC4\xB0N"}, kGermanGermany, false},
        // Fullwidth letters lower to fullwidth letters, not to ASCII.
        {{"--lang", "\xEF\xBC\xA5\xEF\xBC\xAE"}, kGermanGermany, false},
        // No value after the option.
        {{"--lang"}, kEnglishUs, true},
        {{"--lang"}, kGermanGermany, false},
        {{"--probe", "--lang"}, kGermanGermany, false},
        // Only the first --lang counts, even when a later one is usable.
        {{"--lang", "xx", "--lang", "en"}, kGermanGermany, false},
        {{"--lang", "xx", "--lang", "de"}, kEnglishUs, true},
        {{"--lang", "de", "--lang", "en"}, kEnglishUs, false},
        // The value may itself look like an option: "--lang" is neither
        // prefix, so the system decides, not the "de"/"en" after it.
        {{"--lang", "--lang", "de"}, kEnglishUs, true},
        {{"--lang", "--lang", "en"}, kGermanGermany, false},
        // The option is matched exactly and case-sensitively.
        {{"--LANG", "en"}, kGermanGermany, false},
        {{"--lang=en"}, kGermanGermany, false},
        {{"-lang", "en"}, kGermanGermany, false},
        // Position on the line does not matter.
        {{"--probe", "--frames", "--lang", "en"}, kGermanGermany, true},
        // No --lang at all.
        {{}, kGermanGermany, false},
        {{}, kGermanSwiss, false},
        {{}, kGermanAustria, false},
        {{}, kEnglishUs, true},
        {{}, kFrench, true},
        {{}, kGujarati, true},
        {{}, 0x0007, false},
        {{}, 0x0000, true},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += "[" + a + "] ";
        EXPECT_EQ(decide_english(c.args, c.system), c.english) << line << "system 0x" << std::hex << c.system;
    }
}

class WithLanguage : public ::testing::Test {
protected:
    void TearDown() override { set_english(saved_); }
    bool saved_ = english();
};

TEST_F(WithLanguage, TrPicksTheMemberOfTheFlag) {
    set_english(false);
    EXPECT_EQ(tr("Lautstärke", "Volume"), "Lautstärke");
    set_english(true);
    EXPECT_EQ(tr("Lautstärke", "Volume"), "Volume");
}

TEST(Fill, Placeholders) {
    struct Case {
        std::string_view tmpl;
        std::initializer_list<std::string_view> values;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Lautstärke {} %", {"75"}, "Lautstärke 75 %"},
        // One value goes into every placeholder.
        {"{} und {}", {"x"}, "x und x"},
        // Several values go in order.
        {"{} ({})", {"Konsole", "USB Video"}, "Konsole (USB Video)"},
        {"{}x{} {} Hz", {"1920", "1080", "59,94"}, "1920x1080 59,94 Hz"},
        // More placeholders than values: the rest stay as they are.
        {"{} {} {}", {"a", "b"}, "a b {}"},
        // More values than placeholders: the rest are unused.
        {"{}", {"a", "b"}, "a"},
        {"no placeholder", {"a"}, "no placeholder"},
        {"{}", {}, "{}"},
        {"", {"a"}, ""},
        // A value is inserted textually, never scanned again.
        {"{} {}", {"{}", "b"}, "{} b"},
        {"{}", {"{}"}, "{}"},
        // Only "{}" is a placeholder.
        {"{ } {x} }{ {", {"a"}, "{ } {x} }{ {"},
        {"{{}}", {"a"}, "{a}"},
        {"end {", {"a"}, "end {"},
    };
    for (const Case& c : cases) EXPECT_EQ(fill(c.tmpl, c.values), c.expected) << c.tmpl;
}

TEST_F(WithLanguage, NumberTextUsesTheLanguagesDecimalSign) {
    struct Case {
        double value;
        int decimals;
        std::string_view german, english;
    };
    const Case cases[] = {
        {59.94, 2, "59,94", "59.94"},
        {59.94005994, 2, "59,94", "59.94"},
        {60.0, 0, "60", "60"},
        {60.0, 1, "60,0", "60.0"},
        {29.97002997, 3, "29,970", "29.970"},
        {0.5, 0, "0", "0"},  // exact ties round to even
        {1.5, 0, "2", "2"},
        {2.5, 0, "2", "2"},
        {0.125, 2, "0,12", "0.12"},
        {0.375, 2, "0,38", "0.38"},
        // 1.005 is slightly below 1.005 in binary: rounds down.
        {1.005, 2, "1,00", "1.00"},
        {-3.25, 1, "-3,2", "-3.2"},
        {1234567.891, 2, "1234567,89", "1234567.89"},
        {0.0, 2, "0,00", "0.00"},
        {12.0, -1, "12", "12"},
    };
    for (const Case& c : cases) {
        set_english(false);
        EXPECT_EQ(number_text(c.value, c.decimals), c.german) << c.value;
        set_english(true);
        EXPECT_EQ(number_text(c.value, c.decimals), c.english) << c.value;
        set_english(false);
        EXPECT_EQ(fixed_point(c.value, c.decimals), c.english) << "fixed_point ignores the language";
    }
}

TEST(FixedPoint, HugeValuesKeepAllDigits) {
    const std::string s = fixed_point(1e308, 2);
    EXPECT_EQ(s.size(), 309u + 3u);
    EXPECT_EQ(s.substr(0, 5), "10000");
    EXPECT_EQ(s.substr(s.size() - 3), ".00");
}

}  // namespace
}  // namespace tallowmere
