#include "base/choices.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tallowmere {
namespace {

// Whether a number of an enumeration's underlying type is one of its named
// enumerators. C++20 cannot list an enumeration's members, but GCC (native
// and MinGW alike) writes a template argument that names an enumerator as
// "V = tallowmere::Matrix::Bt709" and any other value as
// "V = (tallowmere::Matrix)7": so the compiler itself says which numbers
// have names, and a new enumerator cannot hide from the tables.
template <auto V>
constexpr std::string_view argument_text() {
    return __PRETTY_FUNCTION__;
}

template <auto V>
constexpr bool names_an_enumerator() {
    constexpr std::string_view text = argument_text<V>();
    constexpr std::size_t at = text.find("V = ");
    static_assert(at != std::string_view::npos, "the compiler writes template arguments differently");
    return text[at + 4] != '(';
}

template <class E, std::size_t... n>
constexpr std::array<bool, sizeof...(n)> named_values(std::index_sequence<n...>) {
    return {names_an_enumerator<static_cast<E>(n)>()...};
}

// Every value of the underlying type (all choices are one byte wide).
template <class E>
constexpr auto kNamed = named_values<E>(std::make_index_sequence<256>());

static_assert(names_an_enumerator<Matrix::Bt709>() && !names_an_enumerator<static_cast<Matrix>(7)>(),
              "the enumerator probe itself");

template <class E>
class ChoiceTableTest : public ::testing::Test {
protected:
    void TearDown() override { set_english(true); }
};
using Choices =
    ::testing::Types<Matrix, RangeChoice, Transfer, DeinterlaceChoice, AspectChoice, Scaling, AudioChannelsChoice>;
TYPED_TEST_SUITE(ChoiceTableTest, Choices);

// A new enumerator without a row, or a row for a number no enumerator
// names, fails here: the file, the menu and the probe all read the table.
TYPED_TEST(ChoiceTableTest, EveryEnumeratorHasExactlyOneRow) {
    using E = TypeParam;
    static_assert(sizeof(E) == 1, "kNamed covers one-byte choices");
    for (std::size_t n = 0; n < kNamed<E>.size(); ++n) {
        std::size_t rows = 0;
        for (const ChoiceRow<E>& r : choice_rows<E>()) rows += std::size_t{to_number(r.value)} == n ? 1 : 0;
        EXPECT_EQ(rows, kNamed<E>[n] ? 1u : 0u) << "value " << n;
    }
}

// The menu lists the rows in order and gives each its group's first id plus
// the value: rows in value order from 0, no gaps.
TYPED_TEST(ChoiceTableTest, RowsInValueOrderFromZero) {
    using E = TypeParam;
    std::size_t expected = 0;
    for (const ChoiceRow<E>& r : choice_rows<E>()) EXPECT_EQ(std::size_t{to_number(r.value)}, expected++);
}

TYPED_TEST(ChoiceTableTest, FileTextRoundTripsAndEveryTextIsItsOwn) {
    using E = TypeParam;
    std::set<std::string_view> files, diags, de, en;
    for (const ChoiceRow<E>& r : choice_rows<E>()) {
        const std::optional<E> back = choice_from_text<E>(r.file);
        ASSERT_TRUE(back) << r.file;
        EXPECT_EQ(*back, r.value) << r.file;
        EXPECT_EQ(to_text(*back), r.file);
        EXPECT_EQ(choice_from_number<E>(to_number(r.value)), r.value) << r.diag;
        EXPECT_TRUE(files.insert(r.file).second) << "file text twice: " << r.file;
        EXPECT_TRUE(diags.insert(r.diag).second) << "name twice: " << r.diag;
        EXPECT_TRUE(de.insert(r.menu.de).second) << "menu text twice: " << r.menu.de;
        EXPECT_TRUE(en.insert(r.menu.en).second) << "menu text twice: " << r.menu.en;
        EXPECT_FALSE(r.file.empty() || r.diag.empty() || r.menu.de.empty() || r.menu.en.empty()) << r.diag;
        EXPECT_EQ(to_diag(r.value), r.diag);
        set_english(false);
        EXPECT_EQ(choice_menu_text(r.value), r.menu.de);
        set_english(true);
        EXPECT_EQ(choice_menu_text(r.value), r.menu.en);
    }
    if constexpr (ChoiceTable<E>::form == FileForm::Boolean) {
        // Written as the JSON literals: exactly these two texts.
        EXPECT_EQ(files, (std::set<std::string_view>{"false", "true"}));
    }
}

// What comes from outside (the settings file's text, a menu id's offset)
// is taken only when a row holds it.
TYPED_TEST(ChoiceTableTest, CheckedConversionsRefuseWhatNoRowHolds) {
    using E = TypeParam;
    const std::size_t count = choice_rows<E>().size();
    for (const long long n : {static_cast<long long>(count), static_cast<long long>(count) + 1, 255LL, 256LL, -1LL,
                              static_cast<long long>(std::numeric_limits<std::uint32_t>::max())})
        EXPECT_EQ(choice_from_number<E>(n), std::nullopt) << n;
    EXPECT_EQ(choice_from_number<E>(std::numeric_limits<std::uint32_t>::max()), std::nullopt);
    // 256 + 0 must not wrap onto the first row.
    EXPECT_EQ(choice_from_number<E>(std::uint32_t{256}), std::nullopt);

    for (const ChoiceRow<E>& r : choice_rows<E>()) {
        const std::string text(r.file);
        for (const std::string& near :
             {text + " ", " " + text, text.substr(0, text.size() - 1), std::string(r.diag), "\"" + text + "\""}) {
            if (near == text) continue;  // a name that is its own file text
            EXPECT_EQ(choice_from_text<E>(near), std::nullopt) << "\"" << near << "\"";
        }
    }
    EXPECT_EQ(choice_from_text<E>(""), std::nullopt);
}

// A number cast into the type (nothing of the program's does so) still
// reads inside the table: the first row, and "?" as its name.
TYPED_TEST(ChoiceTableTest, AValueNoRowHoldsReadsAsTheFirstRow) {
    using E = TypeParam;
    const E stray = static_cast<E>(200);
    ASSERT_EQ(find_choice_row(stray), nullptr);
    EXPECT_EQ(to_text(stray), choice_rows<E>().front().file);
    EXPECT_EQ(choice_menu_text(stray), choice_rows<E>().front().menu.en);
    EXPECT_EQ(to_diag(stray), "?");
}

// A spot check of the columns the file tests (tests/main) do not read.
TEST(ChoiceTables, LabelsNamesAndMenuTexts) {
    EXPECT_EQ(to_text(Scaling::Sharp), "true");
    EXPECT_EQ(to_diag(Transfer::Pq), "Pq");
    EXPECT_EQ(choice_label(Matrix::Bt601), "BT.601");
    EXPECT_EQ(choice_label(Transfer::Pq), "HDR10");
    EXPECT_EQ(choice_label(RangeChoice::Full), "0–255");
    EXPECT_EQ(choice_label(Matrix::Auto), "");
    set_english(false);
    EXPECT_EQ(choice_menu_text(DeinterlaceChoice::Off), "Nicht auflösen");
    set_english(true);
    EXPECT_EQ(choice_menu_text(DeinterlaceChoice::Off), "Don’t deinterlace");
}

}  // namespace
}  // namespace tallowmere
