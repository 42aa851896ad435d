// Threads: see endpoint_watch.h.
#include "audio/win/endpoint_watch.h"

#include "base/win/utf.h"

namespace tallowmere {

void EndpointWatch::post(EndpointEvent::Kind kind, LPCWSTR id) noexcept {
    EndpointEvent e{kind, id ? utf8_lossy(id) : std::string()};
    {
        std::lock_guard lock(lock_);
        events_.push_back(std::move(e));
    }
    pending_.store(true, std::memory_order_release);
}

STDMETHODIMP EndpointWatch::OnDeviceStateChanged(LPCWSTR id, DWORD state) noexcept {
    post(state == DEVICE_STATE_ACTIVE ? EndpointEvent::Kind::Appeared : EndpointEvent::Kind::Gone, id);
    return S_OK;
}

STDMETHODIMP EndpointWatch::OnDeviceAdded(LPCWSTR id) noexcept {
    post(EndpointEvent::Kind::Appeared, id);
    return S_OK;
}

STDMETHODIMP EndpointWatch::OnDeviceRemoved(LPCWSTR id) noexcept {
    post(EndpointEvent::Kind::Gone, id);
    return S_OK;
}

STDMETHODIMP EndpointWatch::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) noexcept {
    // The thread plays on the console role's default (GetDefaultAudioEndpoint
    // with eConsole); the communications and multimedia roles' own changes
    // come as separate calls and do not move it.
    if (flow == eRender && role == eConsole) post(EndpointEvent::Kind::DefaultOutput, id);
    return S_OK;
}

bool EndpointWatch::take(std::vector<EndpointEvent>& out) {
    out.clear();
    if (!pending_.exchange(false, std::memory_order_acquire)) return false;
    std::lock_guard lock(lock_);
    out.swap(events_);
    return !out.empty();
}

}  // namespace tallowmere
