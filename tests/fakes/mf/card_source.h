// The virtual card's media source: one video stream whose native types are
// the configured ones, delivering test pictures at the current type's rate.
//
// Threads: Media Foundation calls the source and its stream from any thread
// (free-threaded, in-process). The source's own timer thread paces the
// samples and, while streaming, re-reads the configuration every 200 ms so
// that a device removed from the file ends its stream like an unplugged one.
// `lock_` guards the streaming state; it is never held while a sample is
// made or queued; the sample maker is used by the timer thread alone.
// Events go through Media Foundation's event queues.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "base/win/com_object.h"
#include "card_config.h"
#include "card_sample.h"
#include "frame_stamp_writer.h"

namespace tallowmere::vcard {

class CardStream;

class CardSource final : public ComObject<IMFMediaSource> {
public:
    // A new source for a configured device (count 1).
    static HRESULT create(const DeviceSpec& device, IMFMediaSource** out) noexcept;

    // IMFMediaEventGenerator
    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override;
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    STDMETHODIMP QueueEvent(MediaEventType type, REFGUID ext, HRESULT status, const PROPVARIANT* value) override;

    // IMFMediaSource
    STDMETHODIMP GetCharacteristics(DWORD* characteristics) override;
    STDMETHODIMP CreatePresentationDescriptor(IMFPresentationDescriptor** pd) override;
    STDMETHODIMP Start(IMFPresentationDescriptor* pd, const GUID* time_format, const PROPVARIANT* position) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Shutdown() override;

    // From the stream's RequestSample.
    HRESULT request_sample(IUnknown* token) noexcept;

private:
    explicit CardSource(const DeviceSpec& device);
    ~CardSource() override;
    HRESULT query_other(REFIID iid, void** out) noexcept override;
    HRESULT init() noexcept;
    HRESULT resolve_type(IMFPresentationDescriptor* pd, bool& selected, ActiveType& type) const noexcept;

    static DWORD WINAPI timer_main(void* self);
    void run() noexcept;
    void deliver(LONGLONG now) noexcept;
    void end_stream(bool from_config) noexcept;

    const DeviceSpec device_;
    LONGLONG qpc_frequency_ = 1;
    Microsoft::WRL::ComPtr<IMFMediaEventQueue> queue_;
    Microsoft::WRL::ComPtr<IMFPresentationDescriptor> pd_;
    Microsoft::WRL::ComPtr<CardStream> stream_;
    HANDLE wake_ = nullptr;   // auto-reset: Start, Stop and Shutdown wake the timer
    HANDLE timer_ = nullptr;  // the timer thread
    DWORD timer_id_ = 0;

    std::mutex lock_;  // guards everything below
    bool shutdown_ = false;
    bool started_ = false;
    bool selected_ = false;
    bool announced_ = false;     // MENewStream was sent; later starts send MEUpdatedStream
    bool ended_ = false;         // end of stream was sent
    std::uint32_t pending_ = 0;  // RequestSample calls not yet answered
    std::deque<Microsoft::WRL::ComPtr<IUnknown>> tokens_;
    std::shared_ptr<SampleMaker> maker_;
    LONGLONG period_ = 0;  // QPC ticks per frame
    LONGLONG start_qpc_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t generation_ = 0;  // counts starts, so the timer restarts its schedule
    bool make_failed_noted_ = false;

    FrameStampWriter stamps_;  // written by the timer thread only
};

}  // namespace tallowmere::vcard
