// The inputs of one conversion besides the frame's pixels, and the rule that
// converts the last frame again when a picture setting changes while no new
// frame comes (a paused source must still follow the menu).
#pragma once

#include <cstdint>

#include "base/choices.h"
#include "capture/types.h"
#include "render/colour.h"
#include "render/deinterlace.h"
#include "render/display_options.h"

namespace tallowmere {

// The six picture settings as the render thread copies them out of
// SharedState.
struct PictureSettings {
    Scaling scaling = Scaling::Smooth;
    RangeChoice range = RangeChoice::Auto;
    Matrix matrix = Matrix::Auto;
    Transfer hdr = Transfer::Auto;
    DeinterlaceChoice deinterlace = DeinterlaceChoice::Auto;
    AspectChoice aspect = AspectChoice::Auto;

    static PictureSettings from(const DisplayOptions& o) noexcept {
        return {o.scaling, o.range, o.matrix, o.hdr, o.deinterlace, o.aspect};
    }
    friend bool operator==(const PictureSettings&, const PictureSettings&) = default;
};

// Bit set of the settings that differ between two copies.
enum SettingChange : std::uint8_t {
    kScalingChanged = 1 << 0,
    kRangeChanged = 1 << 1,
    kMatrixChanged = 1 << 2,
    kHdrChanged = 1 << 3,
    kDeinterlaceChanged = 1 << 4,
    kAspectChanged = 1 << 5,
};
std::uint8_t changed_settings(const PictureSettings& then, const PictureSettings& now) noexcept;

// The parameters of one conversion, kept with the graphics objects (absent
// there until a frame has been converted on the device).
struct ConvertParams {
    std::uint32_t aspect_num = 1;
    std::uint32_t aspect_den = 1;
    AspectChoice aspect = AspectChoice::Auto;
    Matrix matrix = Matrix::Bt709;
    Transfer transfer = Transfer::Sdr;
    bool full_range = false;
    Scaling scaling = Scaling::Smooth;

    EffectiveColour colour() const noexcept { return {matrix, transfer, full_range}; }
    friend bool operator==(const ConvertParams&, const ConvertParams&) = default;
};
static_assert(sizeof(ConvertParams) == 16);

ConvertParams make_convert_params(const ColorInfo& frame, const PictureSettings& s) noexcept;

// What the last conversion was made from, so that it can be repeated.
struct ConversionInputs {
    ColorInfo colour;
    PictureSettings settings;
};

// The last frame must be converted again: a frame was converted on this
// device and one of the six settings differs from its value back then.
inline bool repeat_wanted(bool converted, const ConversionInputs& last, const PictureSettings& now) noexcept {
    return converted && changed_settings(last.settings, now) != 0;
}

// While deinterlacing the description says so: a second field is pending,
// the setting forces a field order, or it is auto and the frame is interlaced.
bool deinterlacing_active(bool second_field_pending, DeinterlaceChoice deinterlace, const ColorInfo& last_frame) noexcept;

// The colour description of the last conversion under the current settings.
ColourTextInputs colour_text_inputs(const ConvertParams& last, bool hdr_output, bool deinterlacing,
                                    const PictureSettings& now) noexcept;

}  // namespace tallowmere
