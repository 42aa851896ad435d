#include "render/colour.h"

#include "base/choices.h"
#include "base/text.h"
#include "capture/types.h"

namespace tallowmere {

EffectiveColour effective_colour(const ColorInfo& frame, Matrix matrix_override, RangeChoice range_override,
                                 Transfer hdr_override) noexcept {
    EffectiveColour e;
    // A frame never carries Auto; should one arrive all the same, it means
    // the defaults the capture side assumes for an undescribed type.
    e.matrix = frame.matrix == Matrix::Auto ? Matrix::Bt709 : frame.matrix;
    switch (matrix_override) {
    case Matrix::Bt601:
    case Matrix::Bt709:
    case Matrix::Bt2020: e.matrix = matrix_override; break;
    case Matrix::Auto: break;
    }

    e.transfer = frame.hdr == Transfer::Auto ? Transfer::Sdr : frame.hdr;
    switch (hdr_override) {
    case Transfer::Sdr:
    case Transfer::Pq:
    case Transfer::Hlg: e.transfer = hdr_override; break;
    case Transfer::Auto: break;
    }

    e.full_range = frame.full_range;
    switch (range_override) {
    case RangeChoice::Limited: e.full_range = false; break;
    case RangeChoice::Full: e.full_range = true; break;
    case RangeChoice::Auto: break;
    }
    return e;
}

std::string colour_description(const ColourTextInputs& in) {
    std::string list;
    auto add = [&list](std::string_view part) {
        if (!list.empty()) list += " · ";
        list += part;
    };
    // The effective colour is never Auto (see effective_colour).
    add(choice_label(in.colour.matrix));
    add(in.colour.full_range ? tr("voll (0–255)", "full (0–255)") : tr("begrenzt (16–235)", "limited (16–235)"));
    add(choice_label(in.colour.transfer));
    if (is_hdr_transfer(in.colour.transfer))
        add(in.hdr_output ? tr("HDR auf HDR-Monitor", "HDR on HDR display")
                          : tr("HDR für normalen Monitor umgerechnet", "HDR mapped for SDR display"));
    if (in.deinterlacing) add(tr("Halbbilder werden zu Vollbildern", "fields turned into full frames"));

    // Aspect and sharp pixels are choices of presentation, not of colour:
    // only these four mark the description as set by hand.
    const bool set = in.range != RangeChoice::Auto || in.matrix != Matrix::Auto || in.hdr != Transfer::Auto ||
                     in.deinterlace != DeinterlaceChoice::Auto;
    const std::string suffix = set ? fill(" ({})", {tr("eingestellt", "set")}) : std::string();
    return fill("{}: {}{}", {tr("Farbe", "Colour"), list, suffix});
}

}  // namespace tallowmere
