// The source reader's asynchronous callback: the whole per-frame path.
//
// Threads: OnReadSample, OnFlush and OnEvent run on Media Foundation's
// worker threads (one request is outstanding at a time, so they follow one
// another, but not always on the same thread). set_format, set_reader and
// take_reader run on the capture thread.
//
// Shared state and locks:
//   reader lock  -> the reader reference (the capture thread takes it out at
//                   close, after which no further sample is requested);
//   format lock  -> the current format; taken inside the reader lock when the
//                   reader reports a new media type, never the other way;
//   counter lock -> the rate window; the CaptureShared status lock is taken
//                   inside it to publish the measured rate;
//   sender lock  -> the reader-event sender.
//   CaptureShared's slot, pool and arrival locks are taken one after another,
//   never nested, and no lock is held while pixels are copied.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/channel.h"
#include "base/win/com_object.h"
#include "base/win/handle.h"
#include "capture/colour.h"
#include "capture/win/capture_shared.h"

namespace tallowmere {

// What the callback tells the capture thread. `device` is the id of the open
// whose callback sent it, so that a late event of a device that has been
// closed since is not taken for one of its successor.
struct ReaderEvent {
    enum class Kind : std::uint8_t { ReadError, StreamEnded };
    Kind kind = Kind::StreamEnded;
    HRESULT hr = S_OK;  // ReadError only
    std::uint64_t device = 0;
};

class SampleCallback final : public ComObject<IMFSourceReaderCallback, IAgileObject> {
public:
    // A new callback holding one reference (null only when out of memory).
    static Microsoft::WRL::ComPtr<SampleCallback> create(std::shared_ptr<CaptureShared> shared,
                                                         Sender<ReaderEvent> events, std::uint64_t device,
                                                         const CurrentFormat& format);

    // IMFSourceReaderCallback.
    STDMETHODIMP OnReadSample(HRESULT status, DWORD stream, DWORD flags, LONGLONG timestamp,
                              IMFSample* sample) noexcept override;
    STDMETHODIMP OnFlush(DWORD stream) noexcept override;
    STDMETHODIMP OnEvent(DWORD stream, IMFMediaEvent* event) noexcept override;

    // Capture thread.
    void set_format(const CurrentFormat& format);
    CurrentFormat format();
    void set_reader(Microsoft::WRL::ComPtr<IMFSourceReader> reader);
    Microsoft::WRL::ComPtr<IMFSourceReader> take_reader();
    // Waits until OnFlush has been called (after the reader's Flush), at
    // most `timeout_ms`; false on timeout.
    bool wait_flushed(DWORD timeout_ms);

private:
    SampleCallback(std::shared_ptr<CaptureShared> shared, Sender<ReaderEvent> events, std::uint64_t device,
                   CurrentFormat format);
    ~SampleCallback() override;

    // The free-threaded marshaler answers IMarshal, so Media Foundation may
    // call the callback from any apartment without a proxy.
    HRESULT query_other(REFIID riid, void** out) noexcept override;

    void send(ReaderEvent::Kind kind, HRESULT hr);
    void format_changed();
    void deliver(IMFSample* sample);
    void count_frame(const ColorInfo& colour);
    void request_next();

    Microsoft::WRL::ComPtr<IUnknown> marshaler_;  // inner unknown of the free-threaded marshaler, aggregated
    unique_handle flushed_;                       // auto-reset, set by OnFlush

    const std::shared_ptr<CaptureShared> shared_;
    const std::uint64_t device_;

    std::mutex reader_lock_;
    Microsoft::WRL::ComPtr<IMFSourceReader> reader_;

    std::mutex sender_lock_;
    Sender<ReaderEvent> events_;

    std::mutex format_lock_;
    CurrentFormat format_;

    std::mutex counter_lock_;
    std::chrono::steady_clock::time_point window_start_;
    std::uint64_t window_count_ = 0;
};

}  // namespace tallowmere
