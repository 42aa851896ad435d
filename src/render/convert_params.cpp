/*
 * Turns a frame's colour description and the user's picture settings into the values one
 * conversion uses, and gathers what the info panel's colour line needs. Overrides are resolved
 * through effective_colour when the parameters are made; the functions keep no state.
 */
#include "render/convert_params.h"

#include "base/choices.h"
#include "capture/types.h"

namespace tallowmere {

// Differences accumulate as flag bits, so several changes arrive together and equal settings give
// 0.
std::uint8_t changed_settings(const PictureSettings& then, const PictureSettings& now) noexcept {
    std::uint8_t c = 0;
    if (then.sharp != now.sharp) c |= kSharpChanged;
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
    // Stores the resolved values, not the overrides, so Auto does not reach the parameters.
    p.matrix = static_cast<std::uint8_t>(e.matrix);
    p.transfer = static_cast<std::uint8_t>(e.transfer);
    p.full_range = e.full_range ? 1 : 0;
    p.sharp = s.sharp ? 1 : 0;
    return p;
}

bool deinterlacing_active(bool second_field_pending, std::uint8_t deinterlace, const ColorInfo& last_frame) noexcept {
    if (second_field_pending) return true;
    if (deinterlace == static_cast<std::uint8_t>(DeinterlaceChoice::Top) ||
        deinterlace == static_cast<std::uint8_t>(DeinterlaceChoice::Bottom))
        return true;
    // Zero and values above 3 follow the frame's own interlaced mark; whatever else remains means
    // off.
    return (deinterlace == 0 || deinterlace > 3) && last_frame.interlaced.has_value();
}

ColourTextInputs colour_text_inputs(const ConvertParams& last, bool hdr_output, bool deinterlacing,
                                    const PictureSettings& now) noexcept {
    ColourTextInputs in;
    // Colour comes from the last conversion but the overrides from the current settings, so the
    // two can differ until the next conversion.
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
