#include "render/colour.h"

#include "base/choices.h"
#include "base/text.h"
#include "capture/types.h"

namespace tallowmere {

EffectiveColour effective_colour(const ColorInfo& frame, std::uint8_t matrix_override, std::uint8_t range_override,
                                 std::uint8_t hdr_override) noexcept {
    EffectiveColour e;
    // A frame never carries Auto; should one arrive all the same, it means
    // the defaults the capture side assumes for an undescribed type.
    e.matrix = frame.matrix == Matrix::Auto ? Matrix::Bt709 : frame.matrix;
    if (matrix_override >= 1 && matrix_override <= 3) e.matrix = static_cast<Matrix>(matrix_override);

    e.transfer = frame.hdr == Transfer::Auto ? Transfer::Sdr : frame.hdr;
    if (hdr_override >= 1 && hdr_override <= 3) e.transfer = static_cast<Transfer>(hdr_override);

    e.full_range = frame.full_range;
    if (range_override == static_cast<std::uint8_t>(RangeChoice::Limited)) e.full_range = false;
    if (range_override == static_cast<std::uint8_t>(RangeChoice::Full)) e.full_range = true;
    return e;
}

std::string colour_description(const ColourTextInputs& in) {
    std::string list;
    auto add = [&list](std::string_view part) {
        if (!list.empty()) list += " · ";
        list += part;
    };
    switch (in.colour.matrix) {
        case Matrix::Bt2020: add("BT.2020"); break;
        case Matrix::Bt601: add("BT.601"); break;
        default: add("BT.709"); break;
    }
    add(in.colour.full_range ? tr("voll (0–255)", "full (0–255)") : tr("begrenzt (16–235)", "limited (16–235)"));
    switch (in.colour.transfer) {
        case Transfer::Pq: add("HDR10"); break;
        case Transfer::Hlg: add("HLG"); break;
        default: add("SDR"); break;
    }
    if (is_hdr_transfer(in.colour.transfer))
        add(in.hdr_output ? tr("HDR auf HDR-Monitor", "HDR on HDR display")
                          : tr("HDR für normalen Monitor umgerechnet", "HDR mapped for SDR display"));
    if (in.deinterlacing) add(tr("Halbbilder werden zu Vollbildern", "fields turned into full frames"));

    // Aspect and sharp pixels are choices of presentation, not of colour:
    // only these four mark the description as set by hand.
    const bool set = in.range != 0 || in.matrix != 0 || in.hdr != 0 || in.deinterlace != 0;
    const std::string suffix = set ? fill(" ({})", {tr("eingestellt", "set")}) : std::string();
    return fill("{}: {}{}", {tr("Farbe", "Colour"), list, suffix});
}

}  // namespace tallowmere
