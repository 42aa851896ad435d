// The audio endpoints coming and going: an IMMNotificationClient that only
// records what Windows tells it, for the audio thread to act on.
//
// Threads: the notification methods run on a thread of the device
// enumerator's own (never the audio thread) and only append to the queue
// under `lock_`, held to copy; the audio thread takes the queue (take) and
// does every open and stop itself. `pending_` (release on append, acquire
// in take) lets the audio thread skip the lock on every pass where nothing
// came.
#pragma once

#include <mmdeviceapi.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/win/com_object.h"

namespace tallowmere {

struct EndpointEvent {
    enum class Kind : unsigned char {
        DefaultOutput,  // a new default render endpoint for eConsole (id; empty: none)
        Appeared,       // an endpoint added or become active
        Gone,           // an endpoint removed, disabled or unplugged
    };
    Kind kind = Kind::Appeared;
    std::string id;  // UTF-8

    friend bool operator==(const EndpointEvent&, const EndpointEvent&) = default;
};

class EndpointWatch final : public ComObject<IMMNotificationClient> {
public:
    EndpointWatch() = default;

    // Notification thread.
    STDMETHODIMP OnDeviceStateChanged(LPCWSTR id, DWORD state) noexcept override;
    STDMETHODIMP OnDeviceAdded(LPCWSTR id) noexcept override;
    STDMETHODIMP OnDeviceRemoved(LPCWSTR id) noexcept override;
    STDMETHODIMP OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) noexcept override;
    STDMETHODIMP OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) noexcept override { return S_OK; }

    // Audio thread: what came since the last call, oldest first (`out` is
    // replaced). False when nothing came.
    bool take(std::vector<EndpointEvent>& out);

private:
    void post(EndpointEvent::Kind kind, LPCWSTR id) noexcept;

    std::atomic<bool> pending_{false};
    std::mutex lock_;
    std::vector<EndpointEvent> events_;
};

}  // namespace tallowmere
