// PLACEHOLDER: the overlay drawing comes with the overlay texts; until then
// nothing is drawn over the picture.
//
// Thread: the render thread only.
#include "render/win/overlay_draw.h"

namespace tallowmere {

void draw_overlay(RenderDevice&, const std::vector<OverlayItem>&, std::uint32_t) {}

}  // namespace tallowmere
