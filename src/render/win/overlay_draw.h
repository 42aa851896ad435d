// Drawing the overlay items with Direct2D/DirectWrite into the back buffer,
// after the scale pass and before Present.
//
// Thread: the render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "render/overlay.h"
#include "render/win/render_device.h"

namespace tallowmere {

// Draws `items` over the picture on d.target_2d. Makes d.text (the two text
// formats) when absent or made for another DPI scale; `dpi` is the window's
// DPI from SharedState. Nothing is drawn without items, a 2D target or both
// formats. Failures drop single items or the whole overlay, never the device.
void draw_overlay(RenderDevice& d, const std::vector<OverlayItem>& items, std::uint32_t dpi);

}  // namespace tallowmere
