// The score lowers names with the full Unicode mapping: these cases tell it
// apart from ASCII-only and from the simple (one-to-one) mapping.
#include <gtest/gtest.h>

#include "capture/device_choice.h"

namespace tallowmere {
namespace {

TEST(CardScoreUnicode, FullLowerCaseMapping) {
    // KELVIN SIGN (U+212A) lowers to an ASCII "k": "4K60" then names a card.
    EXPECT_EQ(card_score("Magewell 4\xE2\x84\xAA"
                         "60"),
              20);
    // U+0130 lowers to "i" + U+0307 in the full mapping (to a plain "i" in
    // the simple one), so "İNTEGRATED" does not spell "integrated".
    EXPECT_EQ(card_score("\xC4\xB0NTEGRATED CAMERA"), -5);
    // Greek capital sigma and Cyrillic capitals lower without touching the
    // ASCII words around them.
    EXPECT_EQ(card_score("ΣΥΣΚΕΥΉ CAPTURE"), 10);
    EXPECT_EQ(card_score("ВЕБ-КАМЕРА WEBCAM"), -20);
}

}  // namespace
}  // namespace tallowmere
