/*
 * Follows the picture settings from the display options to their three uses: the parameters of a
 * conversion, the decision to convert the last frame again, and the suffix of the colour text.
 * Frame values and choices are merged when the parameters are built, but the repeat decision and
 * the suffix look at the choices themselves.
 */
#include "render/convert_params.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tallowmere {
namespace {

// Mixes both sources in one result: matrix and transfer are left on auto and come from the frame,
// while the full range comes from the settings.
TEST(ConvertParams, CarriesEffectiveValuesAndTheFramesAspect) {
    ColorInfo frame;
    frame.matrix = Matrix::Bt2020;
    frame.hdr = Transfer::Pq;
    // The pixel aspect and the chosen picture aspect are carried side by side; choosing ultrawide
    // does not alter 32:27.
    frame.pixel_aspect = {32, 27};
    PictureSettings s;
    s.aspect = AspectChoice::Ultrawide;
    s.scaling = Scaling::Sharp;
    s.range = RangeChoice::Full;

    const ConvertParams p = make_convert_params(frame, s);
    EXPECT_EQ(p.aspect_num, 32u);
    EXPECT_EQ(p.aspect_den, 27u);
    EXPECT_EQ(p.aspect, AspectChoice::Ultrawide);
    EXPECT_EQ(p.matrix, Matrix::Bt2020);
    EXPECT_EQ(p.transfer, Transfer::Pq);
    EXPECT_TRUE(p.full_range);
    EXPECT_EQ(p.scaling, Scaling::Sharp);
    EXPECT_EQ(p.colour(), (EffectiveColour{Matrix::Bt2020, Transfer::Pq, true}));

    // A second value shows that the scaling follows the setting rather than being fixed.
    s.scaling = Scaling::Smooth;
    EXPECT_EQ(make_convert_params(frame, s).scaling, Scaling::Smooth);
}

// Each case sets one member (or two) away from the all-auto base.
PictureSettings with(void (*set)(PictureSettings&)) {
    // Starts from the defaults each time, so rows cannot affect one another. The lambdas passed in
    // must not capture anything, because only then do they convert to a plain function pointer.
    PictureSettings s;
    set(s);
    return s;
}

TEST(RepeatConversion, AnyOfTheSixSettingsChanging) {
    struct Case {
        const char* what;
        PictureSettings now;
        std::uint8_t changed;
    };
    const PictureSettings base{};
    // Each setting has its own bit, and two changes combine by OR. The comparison is between
    // choices, not their effect: going from auto to BT.709 counts as a change whatever the frame
    // carries.
    const Case cases[] = {
        {"nothing", base, 0},
        {"sharp", with([](PictureSettings& s) { s.scaling = Scaling::Sharp; }), kScalingChanged},
        {"range", with([](PictureSettings& s) { s.range = RangeChoice::Limited; }), kRangeChanged},
        {"matrix", with([](PictureSettings& s) { s.matrix = Matrix::Bt709; }), kMatrixChanged},
        {"hdr", with([](PictureSettings& s) { s.hdr = Transfer::Sdr; }), kHdrChanged},
        {"deinterlace", with([](PictureSettings& s) { s.deinterlace = DeinterlaceChoice::Bottom; }), kDeinterlaceChanged},
        {"aspect", with([](PictureSettings& s) { s.aspect = AspectChoice::Fill; }), kAspectChanged},
        {"two at once", with([](PictureSettings& s) {
             s.range = RangeChoice::Full;
             s.aspect = AspectChoice::Wide;
         }),
         kRangeChanged | kAspectChanged},
    };
    // The settings used last time are the baseline; the repeat check compares the current ones
    // with these.
    const ConversionInputs last{ColorInfo{}, base};
    for (const Case& c : cases) {
        EXPECT_EQ(changed_settings(base, c.now), c.changed) << c.what;
        EXPECT_EQ(repeat_wanted(true, last, c.now), c.changed != 0) << c.what;
        // Without an earlier conversion on the device there is nothing to repeat, so even a
        // changed setting must give false.
        EXPECT_FALSE(repeat_wanted(false, last, c.now)) << c.what << ": nothing converted on this device";
    }
}

TEST(RepeatConversion, SettingsComeFromTheDisplayOptions) {
    DisplayOptions o;
    o.scaling = Scaling::Sharp;
    o.range = RangeChoice::Limited;
    o.matrix = Matrix::Bt709;
    o.hdr = Transfer::Hlg;
    o.deinterlace = DeinterlaceChoice::Top;
    o.aspect = AspectChoice::Stretch;
    o.info = true;  // not a picture setting
    o.fullscreen = true;
    // Compares the whole struct with six different members set, so a member that was not copied
    // shows up as a mismatch.
    EXPECT_EQ(PictureSettings::from(o), (PictureSettings{Scaling::Sharp, RangeChoice::Limited, Matrix::Bt709,
                                                         Transfer::Hlg, DeinterlaceChoice::Top, AspectChoice::Stretch}));
}

TEST(ColourTextSuffix, OnlyColourChoicesMarkTheTextAsSet) {
    // The suffix looked for below is the English one, so the language must be fixed before any
    // text is made.
    set_english(true);
    ColorInfo frame;  // BT.709 limited SDR
    struct Case {
        const char* what;
        PictureSettings s;
        bool suffix;
    };
    // Limited range, BT.709 and SDR equal what the frame already has, yet they add the suffix: it
    // marks that a choice was made, not that the picture changed. Aspect and scaling leave it out.
    const Case cases[] = {
        {"all auto", {}, false},
        {"aspect fill", with([](PictureSettings& s) { s.aspect = AspectChoice::Fill; }), false},
        {"sharp pixels", with([](PictureSettings& s) { s.scaling = Scaling::Sharp; }), false},
        {"range", with([](PictureSettings& s) { s.range = RangeChoice::Limited; }), true},
        {"matrix", with([](PictureSettings& s) { s.matrix = Matrix::Bt709; }), true},
        {"hdr", with([](PictureSettings& s) { s.hdr = Transfer::Sdr; }), true},
        {"deinterlace", with([](PictureSettings& s) { s.deinterlace = DeinterlaceChoice::Off; }), true},
    };
    for (const Case& c : cases) {
        const ConvertParams p = make_convert_params(frame, c.s);
        const std::string text = colour_description(colour_text_inputs(p, false, false, c.s));
        EXPECT_EQ(text.ends_with(" (set)"), c.suffix) << c.what << ": " << text;
    }
}

}  // namespace
}  // namespace tallowmere
