/*
 * Sorts failed HRESULTs into a busy state or a failed one that carries a text, and renders a state
 * as a diagnostic string.
 */
#include "capture/capture_state.h"

#include <array>

#include "base/hresult_text.h"

namespace tallowmere {

bool is_busy_hresult(std::uint32_t hr) noexcept {
    constexpr std::array<std::uint32_t, 4> busy = {0x80070005u, 0x80070020u, 0xC00D3704u, 0xC00D3EA3u};
    for (std::uint32_t b : busy)
        if (hr == b) return true;
    return false;
}

CaptureState failure_state(std::uint32_t hr, std::string_view text) {
    // The busy test comes first, so a caller's text is dropped for these codes: 0x80070020 with
    // "Format" still gives Busy with no text.
    if (is_busy_hresult(hr)) return {CaptureState::Kind::Busy, {}};
    if (!text.empty()) return CaptureState::failed(std::string(text));
    return CaptureState::failed(hresult_text(hr));
}

std::string to_diag(const CaptureState& state) {
    switch (state.kind) {
    case CaptureState::Kind::Starting: return "Starting";
    case CaptureState::Kind::NoDevice: return "NoDevice";
    case CaptureState::Kind::Opening: return "Opening";
    case CaptureState::Kind::Running: return "Running";
    case CaptureState::Kind::Busy: return "Busy";
    case CaptureState::Kind::Failed: return "Failed(\"" + state.text + "\")";
    }
    // Reached only when the kind matches none of the cases above.
    return "?";
}

}  // namespace tallowmere
