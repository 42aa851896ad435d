// The GPU work of one picture: uploading a frame's planes, the conversion
// pass into the RGB intermediate texture, and the scale pass out of it.
//
// Thread: the render thread "zeichnen" only.
#pragma once

#include <windows.h>

#include <d3d11.h>

#include "capture/types.h"
#include "render/constants.h"
#include "render/convert_params.h"
#include "render/deinterlace.h"
#include "render/geometry.h"
#include "render/win/render_device.h"

namespace tallowmere {

// Copies the frame's planes into the upload textures, recreating them when
// the format or size changed. Fails (nothing uploaded, textures absent) when
// a texture cannot be made or the buffer is shorter than its planes.
HRESULT upload_frame(RenderDevice& d, const Frame& frame);

// Converts the uploaded planes into the intermediate texture with the
// effective values of `p` and `field` passing through. The intermediate is
// (re)made for the upload size and the transfer's format; a failure leaves
// the previous picture in place.
HRESULT run_conversion_pass(RenderDevice& d, const ConvertParams& p, Field field);

// Draws the intermediate texture into `rect` of `target`. With lod > 0 the
// mip chain is regenerated first. Usable for any render-target view: the
// back buffer, or an off-screen texture of the intermediate's size (then
// with rect (0, 0, w, h), lod 0, smooth scaling and no HDR display).
void run_scale_pass(RenderDevice& d, ID3D11RenderTargetView* target, const DestRect& rect, float lod, Scaling scaling,
                    OutputMode out_mode, Transfer transfer);

// Writes the 64-byte constant block; a failed Map keeps the old contents.
void write_constants(RenderDevice& d, const ShaderConstants& c);

}  // namespace tallowmere
