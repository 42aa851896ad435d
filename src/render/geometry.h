// Where the converted picture lands in the window and how it is filtered on
// the way: the destination rectangle of the six aspect modes and the choice
// between mip-mapped shrinking and sharp/bicubic enlarging.
#pragma once

#include <cstdint>
#include <utility>

#include "base/choices.h"

namespace tallowmere {

// Viewport of the scale pass in back-buffer pixels. It may reach beyond the
// back buffer (fill mode); the viewport clips it.
struct DestRect {
    float x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const DestRect&, const DestRect&) = default;
};

inline constexpr double kWideAspect = 16.0 / 9.0;
inline constexpr double kClassicAspect = 4.0 / 3.0;
// 21:9 as the panels are really built: 2560 x 1080 = 64:27, not 21/9.
inline constexpr double kUltrawideAspect = 64.0 / 27.0;

// aspect: the setting (a value no enumerator names counts as auto);
// pixel_aspect: numerator, denominator (0 counts as 1); w0 x h0 the picture,
// W x H the window.
DestRect destination_rect(AspectChoice mode, std::pair<std::uint32_t, std::uint32_t> pixel_aspect, std::uint32_t w0,
                          std::uint32_t h0, std::uint32_t W, std::uint32_t H) noexcept;

// Mip levels of a full chain for w x h: the bit length of max(w, h).
std::uint32_t full_mip_levels(std::uint32_t w, std::uint32_t h) noexcept;

struct ScaleFilter {
    float lod = 0;               // mip level to sample; 0 when not shrinking
    bool generate_mips = false;  // regenerate the chain before the draw (lod > 0)

    friend bool operator==(const ScaleFilter&, const ScaleFilter&) = default;
};

// w0 x h0 the intermediate texture with `mip_levels` levels, drawn into a
// rectangle of dst_w x dst_h. Shrinking by more than 0.1 % samples a mip
// level; otherwise (lod 0) the sharp-pixel setting picks sharp bilinear or
// bicubic in the shader, so it only matters at 1:1 or when enlarging.
ScaleFilter scale_filter(std::uint32_t w0, std::uint32_t h0, float dst_w, float dst_h, std::uint32_t mip_levels) noexcept;

}  // namespace tallowmere
