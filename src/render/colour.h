// Which matrix, range and transfer a conversion applies, how the scale pass
// treats the result, when the swap chain runs in HDR, and the colour line of
// the info panel. Plain rules over the frame's ColorInfo and the overrides.
#pragma once

#include <cstdint>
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

// The overrides hold the numeric values of Matrix, RangeChoice and Transfer
// as SharedState carries them; 0 (auto) and any value outside the type take
// the frame's own value.
EffectiveColour effective_colour(const ColorInfo& frame, std::uint8_t matrix_override, std::uint8_t range_override,
                                 std::uint8_t hdr_override) noexcept;

constexpr bool is_hdr_transfer(Transfer t) noexcept { return t == Transfer::Pq || t == Transfer::Hlg; }

// The swap chain runs in scRGB exactly when the display is HDR, a frame has
// been converted on this device, and that frame is treated as PQ or HLG.
constexpr bool hdr_output_wanted(bool display_hdr, bool frame_converted, Transfer effective) noexcept {
    return display_hdr && frame_converted && is_hdr_transfer(effective);
}

// The scale pass's outMode: 0 as is, 1 HDR mapped for a normal display,
// 2 HDR display (scRGB).
constexpr int output_mode(Transfer effective, bool hdr_output) noexcept {
    if (!is_hdr_transfer(effective)) return 0;
    return hdr_output ? 2 : 1;
}

struct ColourTextInputs {
    EffectiveColour colour;
    bool hdr_output = false;
    bool deinterlacing = false;  // see deinterlacing_active()
    // The overrides as SharedState carries them (only "auto or not" matters).
    std::uint8_t matrix = 0;
    std::uint8_t range = 0;
    std::uint8_t hdr = 0;
    std::uint8_t deinterlace = 0;
};

// "Farbe: BT.709 · begrenzt (16–235) · SDR" and its English twin, in the
// current interface language.
std::string colour_description(const ColourTextInputs& in);

}  // namespace tallowmere
