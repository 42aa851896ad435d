// Threads: Media Foundation's worker threads (OnReadSample, OnFlush,
// OnEvent) and the capture thread (format and reader hand-over). Locks as
// listed in the header; the order is reader -> format and counter -> status.
#include "capture/win/sample_callback.h"

#include <mfapi.h>

#include <new>
#include <optional>
#include <utility>

#include "base/win/com_ptr.h"
#include "capture/copy_planes.h"
#include "capture/media_type.h"
#include "capture/win/buffer_lock.h"
#include "capture/win/current_format.h"

namespace tallowmere {

using Microsoft::WRL::ComPtr;

namespace {

// The field order of a mixed-interlace stream is a property of each sample.
std::optional<bool> sample_interlacing(IMFSample* sample) {
    UINT32 interlaced = 0;
    if (FAILED(sample->GetUINT32(MFSampleExtension_Interlaced, &interlaced)) || interlaced != 1) return std::nullopt;
    UINT32 bottom_first = 0;
    if (FAILED(sample->GetUINT32(MFSampleExtension_BottomFieldFirst, &bottom_first))) return true;
    return bottom_first == 0;  // true: top field first
}

std::int64_t performance_counter() noexcept {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

ComPtr<SampleCallback> SampleCallback::create(std::shared_ptr<CaptureShared> shared, Sender<ReaderEvent> events,
                                              std::uint64_t device, const CurrentFormat& format) {
    ComPtr<SampleCallback> cb = adopt_com(new (std::nothrow)
                                              SampleCallback(std::move(shared), std::move(events), device, format));
    if (!cb) return cb;
    // Without the marshaler the callback still works for Media Foundation's
    // own (MTA) threads, which is all it is called from; only IMarshal is
    // then missing. So a failure here is not a failure of the open.
    if (FAILED(CoCreateFreeThreadedMarshaler(static_cast<IMFSourceReaderCallback*>(cb.Get()),
                                             cb->marshaler_.GetAddressOf())))
        cb->marshaler_.Reset();
    // Without the event the close just does not wait for the flush.
    cb->flushed_ = make_auto_reset_event();
    return cb;
}

SampleCallback::SampleCallback(std::shared_ptr<CaptureShared> shared, Sender<ReaderEvent> events, std::uint64_t device,
                               CurrentFormat format)
    : shared_(std::move(shared)), device_(device), events_(std::move(events)), format_(std::move(format)),
      window_start_(std::chrono::steady_clock::now()) {}

SampleCallback::~SampleCallback() = default;

HRESULT SampleCallback::query_other(REFIID riid, void** out) noexcept {
    if (riid == IID_IMarshal && marshaler_)
        return marshaler_->QueryInterface(riid, out);  // counts on us, as an aggregate must
    return E_NOINTERFACE;
}

STDMETHODIMP SampleCallback::OnReadSample(HRESULT status, DWORD, DWORD flags, LONGLONG, IMFSample* sample) noexcept {
    if (FAILED(status)) {
        send(ReaderEvent::Kind::ReadError, status);
        return S_OK;
    }
    if (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)) {
        send(ReaderEvent::Kind::StreamEnded, S_OK);
        return S_OK;
    }
    if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) format_changed();
    if (sample) deliver(sample);
    request_next();
    return S_OK;
}

STDMETHODIMP SampleCallback::OnFlush(DWORD) noexcept {
    if (flushed_) SetEvent(flushed_.get());
    return S_OK;
}

STDMETHODIMP SampleCallback::OnEvent(DWORD, IMFMediaEvent*) noexcept { return S_OK; }

void SampleCallback::send(ReaderEvent::Kind kind, HRESULT hr) {
    std::lock_guard g(sender_lock_);
    events_.send(ReaderEvent{kind, hr, device_});
}

void SampleCallback::format_changed() {
    std::lock_guard reader(reader_lock_);
    if (!reader_) return;
    // An unreadable or unhandled new type keeps the old format: the frames
    // that do not fit it are then dropped by the completeness check.
    if (std::optional<CurrentFormat> f = read_current_format(reader_.Get())) {
        std::lock_guard format(format_lock_);
        format_ = *f;
    }
}

void SampleCallback::deliver(IMFSample* sample) {
    // Taken first, so that the delay measured downstream includes the copy.
    const std::int64_t arrival = performance_counter();
    const CurrentFormat f = format();
    const std::uint64_t packed = packed_size(f.subtype_class, f.width, f.height);
    if (packed == 0) return;  // no format yet: nothing a frame could be made of

    ColorInfo colour = f.colour;
    if (f.mixed_interlace) colour.interlaced = sample_interlacing(sample);

    std::vector<std::uint8_t> pixels = shared_->frames.take_buffer();
    {
        ComPtr<IMFMediaBuffer> buffer;
        if (FAILED(sample->ConvertToContiguousBuffer(&buffer))) return;
        const std::optional<BufferLock> lock = BufferLock::lock(buffer.Get(), f);
        if (!lock) return;
        // The vector is reserved inside the copy, once the buffer has proven
        // to hold the frame: a media type with an absurd size then cannot
        // ask for an absurd allocation.
        copy_planes(lock->first(), lock->pitch(), lock->available(), f.subtype_class, f.width, f.height, pixels);
    }
    if (pixels.size() != packed) return;  // too short for its format: dropped

    count_frame(colour);

    Frame frame;
    frame.pixels = std::move(pixels);
    frame.arrival = arrival;
    frame.colour = colour;
    frame.width = f.width;
    frame.height = f.height;
    frame.format = pixel_format_of_class(f.subtype_class);
    shared_->frames.put(std::move(frame));  // a frame not taken yet goes back to the pool
    shared_->frames.set_arrival(arrival);
    SetEvent(shared_->frame_event);
}

void SampleCallback::count_frame(const ColorInfo& colour) {
    std::lock_guard counter(counter_lock_);
    ++window_count_;
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> elapsed = now - window_start_;
    if (elapsed < std::chrono::seconds(1)) return;
    {
        std::lock_guard status(shared_->status_lock);  // counter -> status, the one nesting
        shared_->status.measured_rate = static_cast<double>(window_count_) / elapsed.count();
        shared_->status.colour = colour;
    }
    window_start_ = now;
    window_count_ = 0;
}

void SampleCallback::request_next() {
    HRESULT hr = S_OK;
    {
        std::lock_guard g(reader_lock_);
        if (!reader_) return;
        hr = reader_->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
    }
    if (FAILED(hr)) send(ReaderEvent::Kind::ReadError, hr);  // outside the reader lock
}

void SampleCallback::set_format(const CurrentFormat& format) {
    std::lock_guard g(format_lock_);
    format_ = format;
}

CurrentFormat SampleCallback::format() {
    std::lock_guard g(format_lock_);
    return format_;
}

void SampleCallback::set_reader(ComPtr<IMFSourceReader> reader) {
    std::lock_guard g(reader_lock_);
    reader_ = std::move(reader);
}

ComPtr<IMFSourceReader> SampleCallback::take_reader() {
    std::lock_guard g(reader_lock_);
    return std::move(reader_);
}

bool SampleCallback::wait_flushed(DWORD timeout_ms) {
    return flushed_ && WaitForSingleObject(flushed_.get(), timeout_ms) == WAIT_OBJECT_0;
}

}  // namespace tallowmere
