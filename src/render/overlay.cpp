// PLACEHOLDER: the overlay rules come with the overlay texts. Until then the
// picture is drawn without any text.
#include "render/overlay.h"

namespace tallowmere {

void refresh_signal_text(SignalText& s, std::uint8_t, std::chrono::steady_clock::time_point now) {
    s.text.clear();
    s.refreshed = now;
}

std::vector<OverlayItem> build_overlay_items(const OverlayInputs&) { return {}; }

}  // namespace tallowmere
