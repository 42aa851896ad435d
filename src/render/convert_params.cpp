/*
 * Turns the frame's colour data and the user's picture settings into the values one conversion
 * applies, and detects when these settings have moved on. A non-zero mask from the comparison
 * makes repeat_wanted() ask for another conversion of the last frame. The text inputs are then
 * built from the stored parameters, not from the frame again.
 */
#include "render/convert_params.h"

namespace tallowmere {

// One bit per differing field: if range and matrix differ, the result is 2 | 4 = 6; equal copies
// give 0.
std::uint8_t changed_settings(const PictureSettings& then, const PictureSettings& now) noexcept {
    std::uint8_t c = 0;
    if (then.scaling != now.scaling) c |= kScalingChanged;
    if (then.range != now.range) c |= kRangeChanged;
    if (then.matrix != now.matrix) c |= kMatrixChanged;
    if (then.hdr != now.hdr) c |= kHdrChanged;
    if (then.deinterlace != now.deinterlace) c |= kDeinterlaceChanged;
    if (then.aspect != now.aspect) c |= kAspectChanged;
    return c;
}

ConvertParams make_convert_params(const ColorInfo& frame, const PictureSettings& s) noexcept {
    const EffectiveColour e = effective_colour(frame, s.matrix, s.range, s.hdr);
    ConvertParams p;
    p.aspect_num = frame.pixel_aspect.first;
    p.aspect_den = frame.pixel_aspect.second;
    p.aspect = s.aspect;
    p.matrix = e.matrix;
    p.transfer = e.transfer;
    p.full_range = e.full_range;
    p.scaling = s.scaling;
    return p;
}

bool deinterlacing_active(bool second_field_pending, DeinterlaceChoice deinterlace, const ColorInfo& last_frame) noexcept {
    // Checked before the setting, so even Off reports true until the pending field is gone.
    if (second_field_pending) return true;
    switch (deinterlace) {
    case DeinterlaceChoice::Top:
    case DeinterlaceChoice::Bottom: return true;
    case DeinterlaceChoice::Off: return false;
    case DeinterlaceChoice::Auto: break;
    }
    // Tests presence, not the value: a contained false still means interlaced, bottom field first.
    return last_frame.interlaced.has_value();  // auto, and a value no enumerator names
}

ColourTextInputs colour_text_inputs(const ConvertParams& last, bool hdr_output, bool deinterlacing,
                                    const PictureSettings& now) noexcept {
    ColourTextInputs in;
    in.colour = last.colour();
    in.hdr_output = hdr_output;
    in.deinterlacing = deinterlacing;
    in.matrix = now.matrix;
    in.range = now.range;
    in.hdr = now.hdr;
    in.deinterlace = now.deinterlace;
    return in;
}

}  // namespace tallowmere
