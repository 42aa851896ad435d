/*
 * Runs tables of cases through the functions that turn a frame's signalled colour and the user's
 * choices into effective values, an HDR output decision, an output mode and a line of text. A row
 * holds the inputs and the wanted result, and a mismatch is reported without stopping the rows
 * after it. The display language is the one piece of state that outlives a call, so the text tests
 * set it before calling and put English back afterwards.
 */
#include "render/colour.h"
#include "render/convert_params.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tallowmere {
namespace {

// Sets matrix, range and transfer only; the other ColorInfo members keep their defaults. The
// argument order is matrix, range, transfer, while the EffectiveColour braces below read matrix,
// transfer, range.
ColorInfo signal(Matrix m, bool full, Transfer t) {
    ColorInfo c;
    c.matrix = m;
    c.full_range = full;
    c.hdr = t;
    return c;
}

// The three overrides work independently: a set choice replaces its own value and leaves the other
// two to the frame. With the full-range BT.601 frame and matrix BT.709, the result is BT.709 but
// still full range.
TEST(EffectiveColour, OverridesReplaceTheFramesValuesOnlyWhenSet) {
    struct Case {
        const char* what;
        ColorInfo frame;
        Matrix matrix;
        RangeChoice range;
        Transfer hdr;
        EffectiveColour want;
    };
    using M = Matrix;
    using R = RangeChoice;
    using T = Transfer;
    // The three base signals differ from one another in matrix and in range or transfer, so a
    // result that ignored the frame and used fixed defaults would fail in at least one row.
    const ColorInfo sdr709 = signal(Matrix::Bt709, false, Transfer::Sdr);
    const ColorInfo hdr10 = signal(Matrix::Bt2020, false, Transfer::Pq);
    const ColorInfo full601 = signal(Matrix::Bt601, true, Transfer::Sdr);
    // The row with unnamed enumerators uses the HDR10 frame on purpose: falling back to the frame
    // gives BT.2020 and PQ, whereas falling back to the built-in default would give BT.709 and
    // SDR. That default applies only when the frame itself carries auto, as in the last row.
    const Case cases[] = {
        {"all auto keeps the signal", sdr709, M::Auto, R::Auto, T::Auto, {M::Bt709, T::Sdr, false}},
        {"all auto keeps HDR10", hdr10, M::Auto, R::Auto, T::Auto, {M::Bt2020, T::Pq, false}},
        {"all auto keeps full range", full601, M::Auto, R::Auto, T::Auto, {M::Bt601, T::Sdr, true}},
        {"matrix bt601", sdr709, M::Bt601, R::Auto, T::Auto, {M::Bt601, T::Sdr, false}},
        {"matrix bt2020", sdr709, M::Bt2020, R::Auto, T::Auto, {M::Bt2020, T::Sdr, false}},
        {"matrix bt709 on a 601 frame", full601, M::Bt709, R::Auto, T::Auto, {M::Bt709, T::Sdr, true}},
        {"range limited on a full frame", full601, M::Auto, R::Limited, T::Auto, {M::Bt601, T::Sdr, false}},
        {"range full on a limited frame", sdr709, M::Auto, R::Full, T::Auto, {M::Bt709, T::Sdr, true}},
        {"hdr sdr on an HDR10 frame", hdr10, M::Auto, R::Auto, T::Sdr, {M::Bt2020, T::Sdr, false}},
        {"hdr pq on an SDR frame", sdr709, M::Auto, R::Auto, T::Pq, {M::Bt709, T::Pq, false}},
        {"hdr hlg", hdr10, M::Auto, R::Auto, T::Hlg, {M::Bt2020, T::Hlg, false}},
        {"all three set", hdr10, M::Bt601, R::Full, T::Sdr, {M::Bt601, T::Sdr, true}},
        {"values no enumerator names count as auto",
         hdr10,
         static_cast<M>(9),
         static_cast<R>(7),
         static_cast<T>(200),
         {M::Bt2020, T::Pq, false}},
        {"a frame carrying auto means BT.709 SDR",
         signal(M::Auto, false, T::Auto),
         M::Auto,
         R::Auto,
         T::Auto,
         {M::Bt709, T::Sdr, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(effective_colour(c.frame, c.matrix, c.range, c.hdr), c.want) << c.what;
}

// Needs both an HDR display and a converted frame with PQ or HLG. An HDR display alone is not
// enough, so nothing switches before the first frame has been converted.
TEST(HdrOutput, OnlyAnHdrTransferOnAnHdrDisplayAfterAFrame) {
    struct Case {
        bool display_hdr;
        std::optional<Transfer> converted;  // nothing: no frame converted yet
        bool want;
    };
    const Case cases[] = {
        {true, Transfer::Pq, true},   {true, Transfer::Hlg, true},  {true, Transfer::Sdr, false},
        {true, std::nullopt, false},  {false, Transfer::Pq, false}, {false, Transfer::Hlg, false},
        {false, std::nullopt, false},
    };
    // The message tests the optional before reading it, because dereferencing an empty one is
    // undefined; -1 stands for no frame.
    for (const Case& c : cases)
        EXPECT_EQ(hdr_output_wanted(c.display_hdr, c.converted), c.want)
            << c.display_hdr << (c.converted ? static_cast<int>(*c.converted) : -1);
}

// The transfer decides first and the flag second. SDR ignores the flag, while PQ and HLG behave
// alike and use it to choose between mapping down and direct HDR output.
TEST(OutputMode, FollowsTransferAndSwapChainMode) {
    EXPECT_EQ(output_mode(Transfer::Sdr, false), OutputMode::AsIs);
    EXPECT_EQ(output_mode(Transfer::Sdr, true), OutputMode::AsIs);  // an SDR picture never takes the HDR path
    EXPECT_EQ(output_mode(Transfer::Pq, false), OutputMode::HdrMapped);
    EXPECT_EQ(output_mode(Transfer::Hlg, false), OutputMode::HdrMapped);
    EXPECT_EQ(output_mode(Transfer::Pq, true), OutputMode::HdrDisplay);
    EXPECT_EQ(output_mode(Transfer::Hlg, true), OutputMode::HdrDisplay);
}

class ColourText : public ::testing::Test {
protected:
    // The language set by a test would otherwise carry over into later tests in the same process.
    // Google Test calls this after each test of the fixture, even when an assertion has failed.
    void TearDown() override { set_english(true); }
};

// Compares whole strings, so the order of the parts, the separators and the single suffix at the
// end are all fixed by these rows.
TEST_F(ColourText, BothLanguages) {
    struct Case {
        const char* what;
        // Filled by position: effective colour, HDR output, deinterlacing, then the matrix, range,
        // transfer and deinterlace choices. An empty {} in a row value-initialises a choice that
        // must be passed over to reach a later one, so inserting a member in the middle shifts the
        // meaning of the rows.
        ColourTextInputs in;
        const char* de;
        const char* en;
    };
    // The colour part describes the effective values, and the suffix depends on the choices. An
    // HDR10 signal with the transfer set to SDR therefore reads BT.2020 and SDR, without an HDR
    // part, but with the suffix. Deinterlacing set to off adds the suffix although no
    // deinterlacing part appears.
    const Case cases[] = {
        {"SDR, all auto",
         {{Matrix::Bt709, Transfer::Sdr, false}},
         "Farbe: BT.709 · begrenzt (16–235) · SDR",
         "Colour: BT.709 · limited (16–235) · SDR"},
        {"full range 601",
         {{Matrix::Bt601, Transfer::Sdr, true}},
         "Farbe: BT.601 · voll (0–255) · SDR",
         "Colour: BT.601 · full (0–255) · SDR"},
        {"HDR10 on an SDR display",
         {{Matrix::Bt2020, Transfer::Pq, false}, false},
         "Farbe: BT.2020 · begrenzt (16–235) · HDR10 · HDR für normalen Monitor umgerechnet",
         "Colour: BT.2020 · limited (16–235) · HDR10 · HDR mapped for SDR display"},
        {"HDR10 on an HDR display",
         {{Matrix::Bt2020, Transfer::Pq, false}, true},
         "Farbe: BT.2020 · begrenzt (16–235) · HDR10 · HDR auf HDR-Monitor",
         "Colour: BT.2020 · limited (16–235) · HDR10 · HDR on HDR display"},
        {"HLG",
         {{Matrix::Bt2020, Transfer::Hlg, false}, false},
         "Farbe: BT.2020 · begrenzt (16–235) · HLG · HDR für normalen Monitor umgerechnet",
         "Colour: BT.2020 · limited (16–235) · HLG · HDR mapped for SDR display"},
        {"deinterlacing on auto",
         {{Matrix::Bt601, Transfer::Sdr, false}, false, true},
         "Farbe: BT.601 · begrenzt (16–235) · SDR · Halbbilder werden zu Vollbildern",
         "Colour: BT.601 · limited (16–235) · SDR · fields turned into full frames"},
        {"range set",
         {{Matrix::Bt709, Transfer::Sdr, true}, false, false, {}, RangeChoice::Full},
         "Farbe: BT.709 · voll (0–255) · SDR (eingestellt)",
         "Colour: BT.709 · full (0–255) · SDR (set)"},
        {"matrix set",
         {{Matrix::Bt601, Transfer::Sdr, false}, false, false, Matrix::Bt601},
         "Farbe: BT.601 · begrenzt (16–235) · SDR (eingestellt)",
         "Colour: BT.601 · limited (16–235) · SDR (set)"},
        {"hdr set to sdr on an HDR10 signal",
         {{Matrix::Bt2020, Transfer::Sdr, false}, false, false, {}, {}, Transfer::Sdr},
         "Farbe: BT.2020 · begrenzt (16–235) · SDR (eingestellt)",
         "Colour: BT.2020 · limited (16–235) · SDR (set)"},
        {"deinterlace set",
         {{Matrix::Bt709, Transfer::Sdr, false}, false, true, {}, {}, {}, DeinterlaceChoice::Top},
         "Farbe: BT.709 · begrenzt (16–235) · SDR · Halbbilder werden zu Vollbildern (eingestellt)",
         "Colour: BT.709 · limited (16–235) · SDR · fields turned into full frames (set)"},
        {"deinterlace off is set too",
         {{Matrix::Bt709, Transfer::Sdr, false}, false, false, {}, {}, {}, DeinterlaceChoice::Off},
         "Farbe: BT.709 · begrenzt (16–235) · SDR (eingestellt)",
         "Colour: BT.709 · limited (16–235) · SDR (set)"},
    };
    for (const Case& c : cases) {
        // The text follows the language in force at the time of the call, so the switch must come
        // before each call; the same input then yields both strings.
        set_english(false);
        EXPECT_EQ(colour_description(c.in), c.de) << c.what;
        set_english(true);
        EXPECT_EQ(colour_description(c.in), c.en) << c.what;
    }
}

// A pending field wins over everything, then an explicit choice, and only auto looks at the frame.
TEST(ColourTextRule, DeinterlacingPartFollowsSettingAndFrame) {
    // Relies on a default ColorInfo not being interlaced; the first expectation would fail if that
    // default changed.
    ColorInfo progressive;
    ColorInfo interlaced;
    interlaced.interlaced = true;
    using D = DeinterlaceChoice;
    EXPECT_FALSE(deinterlacing_active(false, D::Auto, progressive));
    EXPECT_TRUE(deinterlacing_active(false, D::Auto, interlaced));
    EXPECT_FALSE(deinterlacing_active(false, D::Off, interlaced));
    // Choosing a field order forces deinterlacing even for a frame that is not marked as
    // interlaced.
    EXPECT_TRUE(deinterlacing_active(false, D::Top, progressive));
    EXPECT_TRUE(deinterlacing_active(false, D::Bottom, progressive));
    EXPECT_TRUE(deinterlacing_active(true, D::Off, progressive));  // a second field is still pending
    EXPECT_TRUE(deinterlacing_active(false, static_cast<D>(9), interlaced)) << "a value no enumerator names: auto";
    EXPECT_FALSE(deinterlacing_active(false, static_cast<D>(9), progressive));
}

}  // namespace
}  // namespace tallowmere
