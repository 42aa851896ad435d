// Which matrix, range and transfer a conversion applies, how the scale pass
// treats the result, when the swap chain runs in HDR, and the colour line of
// the info panel. Plain rules over the frame's ColorInfo and the overrides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/types.h"

namespace tallowmere {

// The values one conversion applies. Never Auto.
struct EffectiveColour {
    Matrix matrix = Matrix::Bt709;
    Transfer transfer = Transfer::Sdr;
    bool full_range = false;

    friend bool operator==(const EffectiveColour&, const EffectiveColour&) = default;
};

// An override of Auto takes the frame's own value, and so does a value no
// enumerator names.
EffectiveColour effective_colour(const ColorInfo& frame, Matrix matrix_override, RangeChoice range_override,
                                 Transfer hdr_override) noexcept;

constexpr bool is_hdr_transfer(Transfer t) noexcept { return t == Transfer::Pq || t == Transfer::Hlg; }

// The swap chain runs in scRGB exactly when the display is HDR, a frame has
// been converted on this device (`converted`: the transfer that conversion
// applied; nothing before the first), and that frame is treated as PQ or HLG.
constexpr bool hdr_output_wanted(bool display_hdr, std::optional<Transfer> converted) noexcept {
    return display_hdr && converted && is_hdr_transfer(*converted);
}

// What the scale pass does with the picture's transfer (the shader's outMode).
enum class OutputMode : std::uint8_t {
    AsIs = 0,        // SDR
    HdrMapped = 1,   // HDR tone-mapped for a normal display
    HdrDisplay = 2,  // HDR on an HDR display (scRGB)
};

constexpr OutputMode output_mode(Transfer effective, bool hdr_output) noexcept {
    if (!is_hdr_transfer(effective)) return OutputMode::AsIs;
    return hdr_output ? OutputMode::HdrDisplay : OutputMode::HdrMapped;
}

struct ColourTextInputs {
    EffectiveColour colour;
    bool hdr_output = false;
    bool deinterlacing = false;  // see deinterlacing_active()
    // The overrides as SharedState carries them (only "auto or not" matters).
    Matrix matrix = Matrix::Auto;
    RangeChoice range = RangeChoice::Auto;
    Transfer hdr = Transfer::Auto;
    DeinterlaceChoice deinterlace = DeinterlaceChoice::Auto;
};

// "Farbe: BT.709 · begrenzt (16–235) · SDR" and its English twin, in the
// current interface language.
std::string colour_description(const ColourTextInputs& in);

}  // namespace tallowmere
