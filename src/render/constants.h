// The shader's constant block `C` (register b0) and the values the render
// thread writes into it for each pass. Mirrors the cbuffer in
// shaders/picture.hlsl member for member.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/choices.h"
#include "capture/types.h"
#include "render/colour.h"
#include "render/deinterlace.h"

namespace tallowmere {

struct ShaderConstants {
    float yOff = 0;      // conversion: black level of luma (or RGB)
    float yScale = 0;    // conversion: luma gain
    float cScale = 0;    // conversion: chroma gain
    float matrixId = 0;  // conversion: 0 BT.601, 1 BT.709, 2 BT.2020
    float srcSize[2] = {0, 0};
    float dstSize[2] = {0, 0};
    float lod = 0;       // scale: mip level when shrinking
    float sharp = 0;     // scale: 1 = sharp bilinear
    float field = 0;     // conversion: -1 none, 0 keep even rows, 1 keep odd rows
    float outMode = 0;   // scale: 0 as is, 1 HDR mapped for SDR display, 2 HDR display (scRGB)
    float transfer = 0;  // scale: 1 PQ, 2 HLG
    float peak = 0;      // scale: white point of the tone curve, in units of 203 nits
    float cMid = 0;      // conversion: chroma zero level
    float pad = 0;
};
static_assert(sizeof(ShaderConstants) == 64, "one 64-byte constant buffer");
static_assert(sizeof(ShaderConstants) % 16 == 0, "constant buffers are whole 16-byte registers");
static_assert(std::is_standard_layout_v<ShaderConstants>);

// 1000 nits mapped to white, in units of the 203-nit reference white.
inline constexpr float kPeak = 1000.0f / 203.0f;

// These two are the only place where the choices become the shader's
// numbers; everything before them is typed.

// Conversion pass. field: the rows that pass through (Field::None: no
// deinterlacing).
ShaderConstants conversion_constants(PixelFormat format, Matrix matrix, bool full_range, std::uint32_t width,
                                     std::uint32_t height, Field field);

// Scale pass into a destination rectangle of dst_w x dst_h.
ShaderConstants scale_constants(std::uint32_t src_w, std::uint32_t src_h, float dst_w, float dst_h, float lod,
                                Scaling scaling, OutputMode out_mode, Transfer transfer);

}  // namespace tallowmere
