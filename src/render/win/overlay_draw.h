// Drawing the overlay items with Direct2D/DirectWrite into the back buffer,
// after the scale pass and before Present.
//
// Thread: the render thread only (the Direct2D factory is single-threaded).
// Touches no shared record: the items are built from copies beforehand.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/overlay.h"
#include "render/overlay_layout.h"
#include "render/win/render_device.h"

namespace tallowmere {

// Makes d.text (the two "Segoe UI" formats) when absent or made for another
// DPI scale. Keeps the old pair when either new format fails. Returns
// whether a usable pair exists.
bool refresh_overlay_text_formats(RenderDevice& d, float scale);

// Draws `items` over the picture on d.target_2d; `dpi` is the window's DPI
// from SharedState. Nothing is drawn without items, a 2D target or both
// formats. A failing item is dropped, the others are still drawn; nothing
// here drops the device. Returns EndDraw's answer (S_OK when nothing was
// drawn): D2DERR_RECREATE_TARGET asks for a new 2D target. `drawn`, when
// given, receives per item the box it was drawn in (nullopt: dropped) - for
// tests.
HRESULT draw_overlay(RenderDevice& d, const std::vector<OverlayItem>& items, std::uint32_t dpi,
                     std::vector<std::optional<OverlayBox>>* drawn = nullptr);

}  // namespace tallowmere
