/*
 * Checks how a frame and the user's picture settings become the parameters of a conversion, and
 * when a change of settings calls for converting the last frame again. The last test follows the
 * same parameters into the colour text, so it also depends on the shared language switch. All six
 * settings can trigger a repeat, but only four of them mark the text as set.
 */
#include "render/convert_params.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tallowmere {
namespace {

TEST(ConvertParams, CarriesEffectiveValuesAndTheFramesAspect) {
    ColorInfo frame;
    frame.matrix = Matrix::Bt2020;
    frame.hdr = Transfer::Pq;
    frame.pixel_aspect = {32, 27};
    PictureSettings s;
    s.aspect = 3;
    s.sharp = true;
    // Range 2 turns the frame's limited range into full. Matrix and hdr stay on auto, so BT.2020
    // and PQ have to come from the frame.
    s.range = 2;

    const ConvertParams p = make_convert_params(frame, s);
    // The frame's pixel aspect and the user's aspect choice travel side by side; neither replaces
    // the other.
    EXPECT_EQ(p.aspect_num, 32u);
    EXPECT_EQ(p.aspect_den, 27u);
    EXPECT_EQ(p.aspect, 3);
    EXPECT_EQ(p.matrix, static_cast<std::uint8_t>(Matrix::Bt2020));
    EXPECT_EQ(p.transfer, static_cast<std::uint8_t>(Transfer::Pq));
    EXPECT_EQ(p.full_range, 1);
    EXPECT_EQ(p.sharp, 1);
    EXPECT_TRUE(p.converted());
    EXPECT_EQ(p.colour(), (EffectiveColour{Matrix::Bt2020, Transfer::Pq, true}));

    EXPECT_FALSE(ConvertParams{}.converted()) << "no frame yet: sharp byte 2";
    s.sharp = false;
    EXPECT_EQ(make_convert_params(frame, s).sharp, 0) << "sharp off is 0, not the 'none yet' 2";
}

TEST(RepeatConversion, AnyOfTheSixSettingsChanging) {
    struct Case {
        const char* what;
        PictureSettings now;
        std::uint8_t changed;
    };
    // The order is sharp, range, matrix, hdr, deinterlace, aspect.
    const PictureSettings base{false, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"nothing", base, 0},
        {"sharp", {true, 0, 0, 0, 0, 0}, kSharpChanged},
        {"range", {false, 1, 0, 0, 0, 0}, kRangeChanged},
        {"matrix", {false, 0, 2, 0, 0, 0}, kMatrixChanged},
        {"hdr", {false, 0, 0, 1, 0, 0}, kHdrChanged},
        {"deinterlace", {false, 0, 0, 0, 3, 0}, kDeinterlaceChanged},
        {"aspect", {false, 0, 0, 0, 0, 5}, kAspectChanged},
        {"two at once", {false, 2, 0, 0, 0, 1}, kRangeChanged | kAspectChanged},
    };
    // The settings used for the last conversion; each row is compared with these.
    const ConversionInputs last{ColorInfo{}, base};
    for (const Case& c : cases) {
        EXPECT_EQ(changed_settings(base, c.now), c.changed) << c.what;
        EXPECT_EQ(repeat_wanted(true, last, c.now), c.changed != 0) << c.what;
        // Without an earlier conversion there is nothing to repeat, whatever has changed.
        EXPECT_FALSE(repeat_wanted(false, last, c.now)) << c.what << ": nothing converted on this device";
    }
}

TEST(RepeatConversion, SettingsComeFromTheDisplayOptions) {
    DisplayOptions o;
    o.sharp = true;
    o.range = 1;
    o.matrix = 2;
    o.hdr = 3;
    o.deinterlace = 2;
    o.aspect = 4;
    o.info = true;  // not a picture setting
    o.fullscreen = true;
    EXPECT_EQ(PictureSettings::from(o), (PictureSettings{true, 1, 2, 3, 2, 4}));
}

TEST(ColourTextSuffix, OnlyColourChoicesMarkTheTextAsSet) {
    // The suffix is matched in English, so the test sets the language itself and does not rely on
    // what ran before.
    set_english(true);
    ColorInfo frame;  // BT.709 limited SDR
    struct Case {
        const char* what;
        PictureSettings s;
        bool suffix;
    };
    // The range, matrix and hdr rows pick what the frame already has: limited, BT.709 and SDR. The
    // suffix appears all the same, because it reports that a choice was made and not that the
    // picture changed.
    const Case cases[] = {
        {"all auto", {}, false},
        {"aspect fill", {false, 0, 0, 0, 0, 5}, false},
        {"sharp pixels", {true, 0, 0, 0, 0, 0}, false},
        {"range", {false, 1, 0, 0, 0, 0}, true},
        {"matrix", {false, 0, 2, 0, 0, 0}, true},
        {"hdr", {false, 0, 0, 1, 0, 0}, true},
        {"deinterlace", {false, 0, 0, 0, 1, 0}, true},
    };
    for (const Case& c : cases) {
        const ConvertParams p = make_convert_params(frame, c.s);
        const std::string text = colour_description(colour_text_inputs(p, false, false, c.s));
        EXPECT_EQ(text.ends_with(" (set)"), c.suffix) << c.what << ": " << text;
    }
}

}  // namespace
}  // namespace tallowmere
