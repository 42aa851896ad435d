// The UTF-16 edge: what device names, endpoint names and dialog text become.
#include <gtest/gtest.h>

#include "base/win/utf.h"

using namespace tallowmere;

TEST(Utf, StrictRejectsUnpairedSurrogatesLossyReplacesThem) {
    struct Case {
        std::wstring in;
        std::optional<std::string> strict;
        std::string lossy;
    };
    const Case cases[] = {
        {L"Kopfh\u00f6rer", "Kopfh\xc3\xb6rer", "Kopfh\xc3\xb6rer"},
        {L"\xD83C\xDFAE pad", "\xf0\x9f\x8e\xae pad", "\xf0\x9f\x8e\xae pad"},  // U+1F3AE, a pair
        {L"card\xD800", std::nullopt, "card\xef\xbf\xbd"},                      // high at the end
        {L"\xDC00x", std::nullopt, "\xef\xbf\xbdx"},                            // lone low
        {L"\xD800\xD800\xDC00", std::nullopt, "\xef\xbf\xbd\xf0\x90\x80\x80"},  // high, then a pair
        {L"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_strict(c.in), c.strict);
        EXPECT_EQ(utf8_lossy(c.in), c.lossy);
    }
}

TEST(Utf, ToWideRoundTripsValidTextAndReplacesInvalidBytes) {
    EXPECT_EQ(to_wide("Kopfh\xc3\xb6rer \xf0\x9f\x8e\xae"), L"Kopfh\u00f6rer \xD83C\xDFAE");
    EXPECT_EQ(to_wide("a\xff"
                      "b"),
              L"a\uFFFDb");                                     // not a lead byte
    EXPECT_EQ(to_wide("\xc0\xaf"), L"\uFFFD\uFFFD");            // overlong '/'
    EXPECT_EQ(to_wide("\xed\xa0\x80"), L"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    EXPECT_EQ(to_wide("end\xe2\x82"), L"end\uFFFD\uFFFD");      // cut short
}
