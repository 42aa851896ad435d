/*
 * Checks three decisions about a frame's colour: which matrix, transfer and range apply once the
 * user's choices are laid over the signal, whether and how a picture goes out as HDR, and which
 * German or English line describes the result. The tables hold one case per row, and a row's text
 * is printed when it fails. The override tests pass the choices as small numbers in which 0 means
 * auto. The description tests depend on the language switch, which is shared state: it has to be
 * set before each call to colour_description and is put back to English after the test.
 */
#include "render/colour.h"
#include "render/convert_params.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tallowmere {
namespace {

// Builds a frame description from the three values these tests vary; the other members keep their
// defaults. The range comes before the transfer here, while EffectiveColour lists the transfer
// before the range.
ColorInfo signal(Matrix m, bool full, Transfer t) {
    ColorInfo c;
    c.matrix = m;
    c.full_range = full;
    c.hdr = t;
    return c;
}

// Each choice acts on its own member alone. The rows fix the numbers: matrix 1, 2, 3 is BT.601,
// BT.709, BT.2020; range 1, 2 is limited, full; hdr 1, 2, 3 is SDR, PQ, HLG. So 1, 2, 1 on an
// HDR10 frame gives BT.601, full range, SDR, with nothing left of the signal.
TEST(EffectiveColour, OverridesReplaceTheFramesValuesOnlyWhenSet) {
    struct Case {
        const char* what;
        ColorInfo frame;
        std::uint8_t matrix, range, hdr;
        EffectiveColour want;
    };
    const ColorInfo sdr709 = signal(Matrix::Bt709, false, Transfer::Sdr);
    const ColorInfo hdr10 = signal(Matrix::Bt2020, false, Transfer::Pq);
    const ColorInfo full601 = signal(Matrix::Bt601, true, Transfer::Sdr);
    const Case cases[] = {
        {"all auto keeps the signal", sdr709, 0, 0, 0, {Matrix::Bt709, Transfer::Sdr, false}},
        {"all auto keeps HDR10", hdr10, 0, 0, 0, {Matrix::Bt2020, Transfer::Pq, false}},
        {"all auto keeps full range", full601, 0, 0, 0, {Matrix::Bt601, Transfer::Sdr, true}},
        {"matrix bt601", sdr709, 1, 0, 0, {Matrix::Bt601, Transfer::Sdr, false}},
        {"matrix bt2020", sdr709, 3, 0, 0, {Matrix::Bt2020, Transfer::Sdr, false}},
        {"matrix bt709 on a 601 frame", full601, 2, 0, 0, {Matrix::Bt709, Transfer::Sdr, true}},
        {"range limited on a full frame", full601, 0, 1, 0, {Matrix::Bt601, Transfer::Sdr, false}},
        {"range full on a limited frame", sdr709, 0, 2, 0, {Matrix::Bt709, Transfer::Sdr, true}},
        {"hdr sdr on an HDR10 frame", hdr10, 0, 0, 1, {Matrix::Bt2020, Transfer::Sdr, false}},
        {"hdr pq on an SDR frame", sdr709, 0, 0, 2, {Matrix::Bt709, Transfer::Pq, false}},
        {"hdr hlg", hdr10, 0, 0, 3, {Matrix::Bt2020, Transfer::Hlg, false}},
        {"all three set", hdr10, 1, 2, 1, {Matrix::Bt601, Transfer::Sdr, true}},
        {"values outside the types count as auto", hdr10, 9, 7, 200, {Matrix::Bt2020, Transfer::Pq, false}},
        {"a frame carrying auto means BT.709 SDR", signal(Matrix::Auto, false, Transfer::Auto), 0, 0, 0,
         {Matrix::Bt709, Transfer::Sdr, false}},
    };
    // The expectations do not stop the loop, so one run reports every failing row.
    for (const Case& c : cases)
        EXPECT_EQ(effective_colour(c.frame, c.matrix, c.range, c.hdr), c.want) << c.what;
}

// Three conditions must hold together, and the rows knock out each one alone: an SDR transfer, no
// converted frame yet, and a display without HDR.
TEST(HdrOutput, OnlyAnHdrTransferOnAnHdrDisplayAfterAFrame) {
    struct Case {
        bool display_hdr, converted;
        Transfer t;
        bool want;
    };
    const Case cases[] = {
        {true, true, Transfer::Pq, true},   {true, true, Transfer::Hlg, true},
        {true, true, Transfer::Sdr, false}, {true, false, Transfer::Pq, false},
        {false, true, Transfer::Pq, false}, {false, true, Transfer::Hlg, false},
        {false, false, Transfer::Sdr, false},
    };
    // The message runs the two flags and the transfer's number together; the cast is needed
    // because a scoped enum does not print by itself.
    for (const Case& c : cases)
        EXPECT_EQ(hdr_output_wanted(c.display_hdr, c.converted, c.t), c.want)
            << c.display_hdr << c.converted << static_cast<int>(c.t);
}

// PQ and HLG share a mode: 1 when the swap chain is not in HDR mode, 2 when it is. These are the
// numbers the scaling tests expect in outMode for AsIs, HdrMapped and HdrDisplay, so the two have
// to stay in step.
TEST(OutputMode, FollowsTransferAndSwapChainMode) {
    EXPECT_EQ(output_mode(Transfer::Sdr, false), 0);
    EXPECT_EQ(output_mode(Transfer::Sdr, true), 0);  // an SDR picture is never sent through the HDR path
    EXPECT_EQ(output_mode(Transfer::Pq, false), 1);
    EXPECT_EQ(output_mode(Transfer::Hlg, false), 1);
    EXPECT_EQ(output_mode(Transfer::Pq, true), 2);
    EXPECT_EQ(output_mode(Transfer::Hlg, true), 2);
}

class ColourText : public ::testing::Test {
protected:
    // Runs even when the test body ends early, so German cannot leak into later tests of the same
    // process.
    void TearDown() override { set_english(true); }
};

TEST_F(ColourText, BothLanguages) {
    struct Case {
        const char* what;
        // The initialiser order is effective colour, HDR display, deinterlacing active, then the
        // choices for matrix, range, hdr and deinterlace. PictureSettings puts range before
        // matrix, so rows cannot be copied between the two.
        ColourTextInputs in;
        const char* de;
        const char* en;
    };
    // The HDR part appears only for a PQ or HLG transfer and depends on the display flag. The
    // closing "(set)" follows the four choices, not the visible parts: deinterlace 1 adds no text
    // about fields but still marks the line.
    const Case cases[] = {
        {"SDR, all auto", {{Matrix::Bt709, Transfer::Sdr, false}},
         "Farbe: BT.709 · begrenzt (16–235) · SDR", "Colour: BT.709 · limited (16–235) · SDR"},
        {"full range 601", {{Matrix::Bt601, Transfer::Sdr, true}},
         "Farbe: BT.601 · voll (0–255) · SDR", "Colour: BT.601 · full (0–255) · SDR"},
        {"HDR10 on an SDR display", {{Matrix::Bt2020, Transfer::Pq, false}, false},
         "Farbe: BT.2020 · begrenzt (16–235) · HDR10 · HDR für normalen Monitor umgerechnet",
         "Colour: BT.2020 · limited (16–235) · HDR10 · HDR mapped for SDR display"},
        {"HDR10 on an HDR display", {{Matrix::Bt2020, Transfer::Pq, false}, true},
         "Farbe: BT.2020 · begrenzt (16–235) · HDR10 · HDR auf HDR-Monitor",
         "Colour: BT.2020 · limited (16–235) · HDR10 · HDR on HDR display"},
        {"HLG", {{Matrix::Bt2020, Transfer::Hlg, false}, false},
         "Farbe: BT.2020 · begrenzt (16–235) · HLG · HDR für normalen Monitor umgerechnet",
         "Colour: BT.2020 · limited (16–235) · HLG · HDR mapped for SDR display"},
        {"deinterlacing on auto", {{Matrix::Bt601, Transfer::Sdr, false}, false, true},
         "Farbe: BT.601 · begrenzt (16–235) · SDR · Halbbilder werden zu Vollbildern",
         "Colour: BT.601 · limited (16–235) · SDR · fields turned into full frames"},
        {"range set", {{Matrix::Bt709, Transfer::Sdr, true}, false, false, 0, 2, 0, 0},
         "Farbe: BT.709 · voll (0–255) · SDR (eingestellt)", "Colour: BT.709 · full (0–255) · SDR (set)"},
        {"matrix set", {{Matrix::Bt601, Transfer::Sdr, false}, false, false, 1, 0, 0, 0},
         "Farbe: BT.601 · begrenzt (16–235) · SDR (eingestellt)", "Colour: BT.601 · limited (16–235) · SDR (set)"},
        {"hdr set to sdr on an HDR10 signal", {{Matrix::Bt2020, Transfer::Sdr, false}, false, false, 0, 0, 1, 0},
         "Farbe: BT.2020 · begrenzt (16–235) · SDR (eingestellt)", "Colour: BT.2020 · limited (16–235) · SDR (set)"},
        {"deinterlace set", {{Matrix::Bt709, Transfer::Sdr, false}, false, true, 0, 0, 0, 2},
         "Farbe: BT.709 · begrenzt (16–235) · SDR · Halbbilder werden zu Vollbildern (eingestellt)",
         "Colour: BT.709 · limited (16–235) · SDR · fields turned into full frames (set)"},
        {"deinterlace off is set too", {{Matrix::Bt709, Transfer::Sdr, false}, false, false, 0, 0, 0, 1},
         "Farbe: BT.709 · begrenzt (16–235) · SDR (eingestellt)", "Colour: BT.709 · limited (16–235) · SDR (set)"},
    };
    // Whole strings are compared byte by byte, so the separators, the dash and the umlauts must be
    // encoded here exactly as in the tested code.
    for (const Case& c : cases) {
        set_english(false);
        EXPECT_EQ(colour_description(c.in), c.de) << c.what;
        set_english(true);
        EXPECT_EQ(colour_description(c.in), c.en) << c.what;
    }
}

// On auto the frame's interlaced flag decides; a forced first field counts as active even for a
// progressive frame. A pending second field, the first argument, outweighs the choice "off".
TEST(ColourTextRule, DeinterlacingPartFollowsSettingAndFrame) {
    ColorInfo progressive;
    ColorInfo interlaced;
    interlaced.interlaced = true;
    EXPECT_FALSE(deinterlacing_active(false, 0, progressive));
    EXPECT_TRUE(deinterlacing_active(false, 0, interlaced));
    EXPECT_FALSE(deinterlacing_active(false, 1, interlaced));  // off
    EXPECT_TRUE(deinterlacing_active(false, 2, progressive));  // top
    EXPECT_TRUE(deinterlacing_active(false, 3, progressive));  // bottom
    EXPECT_TRUE(deinterlacing_active(true, 1, progressive));   // a second field is still pending
}

}  // namespace
}  // namespace tallowmere
