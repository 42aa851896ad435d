// The virtual card's media source and stream (threads: see card_source.h).
//
// What Wine's source reader relies on, measured with a probe source: the
// MENewStream event carries the IMFMediaStream as VT_UNKNOWN; the stream's
// descriptor is the one of the presentation descriptor (same identifier);
// Start gets a VT_I8 position; RequestSample tokens are NULL. The reader
// starts from native type 0 and sets the type it wants on the stream
// descriptor's media type handler, which is why Start reads the type there.
// MEEndOfStream + MEEndOfPresentation reach the program as the ENDOFSTREAM
// flag; MEError and failing RequestSample calls do not reach it at all.
#include "card_source.h"

#include <mfapi.h>
#include <mferror.h>

#include <cstdio>
#include <new>
#include <vector>

#include "base/win/com_ptr.h"
#include "virtual_card.h"

namespace tallowmere::vcard {

using Microsoft::WRL::ComPtr;

namespace {

GUID subtype_guid(std::uint32_t code) {
    return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

std::uint64_t frame_bytes(PictureFormat f, std::uint32_t w, std::uint32_t h) {
    const std::uint64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (f) {
    case PictureFormat::Nv12:
    case PictureFormat::I420:
    case PictureFormat::Yv12: return std::uint64_t{w} * h + 2 * cw * ch;
    case PictureFormat::P010: return 2 * (std::uint64_t{w} * h + 2 * cw * ch);
    case PictureFormat::Yuy2:
    case PictureFormat::Uyvy: return 4 * cw * h;
    case PictureFormat::Rgb32: return 4ull * w * h;
    case PictureFormat::Dummy: return 0;
    }
    return 0;
}

HRESULT make_media_type(const TypeSpec& t, IMFMediaType** out) {
    ComPtr<IMFMediaType> m;
    HRESULT hr = MFCreateMediaType(&m);
    if (FAILED(hr)) return hr;
    m->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (t.subtype) m->SetGUID(MF_MT_SUBTYPE, subtype_guid(*t.subtype));
    if (t.size) MFSetAttributeSize(m.Get(), MF_MT_FRAME_SIZE, t.size->first, t.size->second);
    if (t.rate) MFSetAttributeRatio(m.Get(), MF_MT_FRAME_RATE, t.rate->first, t.rate->second);
    if (t.stride) m->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(*t.stride));
    if (t.interlace) m->SetUINT32(MF_MT_INTERLACE_MODE, *t.interlace);
    if (t.matrix) m->SetUINT32(MF_MT_YUV_MATRIX, *t.matrix);
    if (t.range) m->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, *t.range);
    if (t.transfer) m->SetUINT32(MF_MT_TRANSFER_FUNCTION, *t.transfer);
    if (t.primaries) m->SetUINT32(MF_MT_VIDEO_PRIMARIES, *t.primaries);
    if (t.pixel_aspect)
        MFSetAttributeRatio(m.Get(), MF_MT_PIXEL_ASPECT_RATIO, t.pixel_aspect->first, t.pixel_aspect->second);
    if (t.picture != PictureFormat::Dummy && t.size) {
        m->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
        m->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE);
        m->SetUINT32(MF_MT_SAMPLE_SIZE, static_cast<UINT32>(frame_bytes(t.picture, t.size->first, t.size->second)));
    }
    *out = m.Detach();
    return S_OK;
}

LONGLONG qpc_now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

}  // namespace

class CardStream final : public ComObject<IMFMediaStream> {
public:
    CardStream(CardSource* source, ComPtr<IMFStreamDescriptor> sd, ComPtr<IMFMediaEventQueue> queue)
        : source_(source), sd_(std::move(sd)), queue_(std::move(queue)) {}

    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** e) override { return queue_->GetEvent(flags, e); }
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* cb, IUnknown* state) override {
        return queue_->BeginGetEvent(cb, state);
    }
    STDMETHODIMP EndGetEvent(IMFAsyncResult* r, IMFMediaEvent** e) override { return queue_->EndGetEvent(r, e); }
    STDMETHODIMP QueueEvent(MediaEventType t, REFGUID ext, HRESULT status, const PROPVARIANT* v) override {
        return queue_->QueueEventParamVar(t, ext, status, v);
    }

    STDMETHODIMP GetMediaSource(IMFMediaSource** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard g(lock_);
        if (!source_) return MF_E_SHUTDOWN;
        *out = source_.Get();
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetStreamDescriptor(IMFStreamDescriptor** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard g(lock_);
        if (!source_) return MF_E_SHUTDOWN;
        *out = sd_.Get();
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP RequestSample(IUnknown* token) override {
        ComPtr<CardSource> s;
        {
            std::lock_guard g(lock_);
            s = source_;
        }
        if (!s) return MF_E_SHUTDOWN;
        return s->request_sample(token);
    }

    IMFMediaEventQueue* queue() const { return queue_.Get(); }

    // Ends the stream's events and drops its reference to the source, which
    // would otherwise keep both alive (the source holds the stream too).
    void shutdown() noexcept {
        queue_->Shutdown();
        ComPtr<CardSource> s;
        std::lock_guard g(lock_);
        s.Swap(source_);
    }

private:
    ~CardStream() override = default;
    HRESULT query_other(REFIID iid, void** out) noexcept override {
        return answer_as<IMFMediaEventGenerator, IMFMediaStream>(iid, out);
    }

    std::mutex lock_;
    ComPtr<CardSource> source_;  // cleared by shutdown()
    const ComPtr<IMFStreamDescriptor> sd_;
    const ComPtr<IMFMediaEventQueue> queue_;
};

HRESULT CardSource::create(const DeviceSpec& device, IMFMediaSource** out) noexcept {
    *out = nullptr;
    auto* s = new (std::nothrow) CardSource(device);
    if (!s) return E_OUTOFMEMORY;
    const HRESULT hr = s->init();
    if (FAILED(hr)) {
        s->Shutdown();
        s->Release();
        return hr;
    }
    *out = s;
    return S_OK;
}

CardSource::CardSource(const DeviceSpec& device) : device_(device) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    qpc_frequency_ = f.QuadPart;
}

CardSource::~CardSource() {
    if (timer_) CloseHandle(timer_);
    if (wake_) CloseHandle(wake_);
}

HRESULT CardSource::init() noexcept {
    HRESULT hr = MFCreateEventQueue(&queue_);
    if (FAILED(hr)) return hr;

    std::vector<ComPtr<IMFMediaType>> types;
    for (const TypeSpec& t : device_.types) {
        ComPtr<IMFMediaType> m;
        if (FAILED(hr = make_media_type(t, &m))) return hr;
        types.push_back(std::move(m));
    }
    // Wine's stream descriptor needs at least one type: a device configured
    // without any offers one that has nothing but the major type.
    if (types.empty()) {
        ComPtr<IMFMediaType> m;
        if (FAILED(hr = MFCreateMediaType(&m))) return hr;
        m->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        types.push_back(std::move(m));
    }
    std::vector<IMFMediaType*> raw;
    for (auto& t : types) raw.push_back(t.Get());

    ComPtr<IMFStreamDescriptor> sd;
    if (FAILED(hr = MFCreateStreamDescriptor(0, static_cast<DWORD>(raw.size()), raw.data(), &sd))) return hr;
    ComPtr<IMFMediaTypeHandler> handler;
    if (FAILED(hr = sd->GetMediaTypeHandler(&handler))) return hr;
    if (FAILED(hr = handler->SetCurrentMediaType(raw[0]))) return hr;
    IMFStreamDescriptor* sds[] = {sd.Get()};
    if (FAILED(hr = MFCreatePresentationDescriptor(1, sds, &pd_))) return hr;
    pd_->SelectStream(0);

    ComPtr<IMFMediaEventQueue> stream_queue;
    if (FAILED(hr = MFCreateEventQueue(&stream_queue))) return hr;
    stream_ = tallowmere::adopt_com(new (std::nothrow) CardStream(this, sd, stream_queue));
    if (!stream_) return E_OUTOFMEMORY;

    // Before the timer thread exists, which is the only writer afterwards.
    if (!device_.stamps.empty()) stamps_.open(device_.stamps);

    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake_) return HRESULT_FROM_WIN32(GetLastError());
    timer_ = CreateThread(nullptr, 0, &CardSource::timer_main, this, 0, &timer_id_);
    if (!timer_) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

HRESULT CardSource::query_other(REFIID iid, void** out) noexcept {
    return answer_as<IMFMediaEventGenerator, IMFMediaSource>(iid, out);
}

STDMETHODIMP CardSource::GetEvent(DWORD flags, IMFMediaEvent** e) { return queue_->GetEvent(flags, e); }

STDMETHODIMP CardSource::BeginGetEvent(IMFAsyncCallback* cb, IUnknown* state) {
    return queue_->BeginGetEvent(cb, state);
}

STDMETHODIMP CardSource::EndGetEvent(IMFAsyncResult* r, IMFMediaEvent** e) { return queue_->EndGetEvent(r, e); }

STDMETHODIMP CardSource::QueueEvent(MediaEventType t, REFGUID ext, HRESULT status, const PROPVARIANT* v) {
    return queue_->QueueEventParamVar(t, ext, status, v);
}

STDMETHODIMP CardSource::GetCharacteristics(DWORD* characteristics) {
    if (!characteristics) return E_POINTER;
    std::lock_guard g(lock_);
    if (shutdown_) return MF_E_SHUTDOWN;
    *characteristics = MFMEDIASOURCE_IS_LIVE;
    return S_OK;
}

STDMETHODIMP CardSource::CreatePresentationDescriptor(IMFPresentationDescriptor** pd) {
    if (!pd) return E_POINTER;
    *pd = nullptr;
    std::lock_guard g(lock_);
    if (shutdown_) return MF_E_SHUTDOWN;
    // The clone shares the stream descriptor, and with it the media type
    // handler on which the reader sets the type.
    return pd_->Clone(pd);
}

HRESULT CardSource::resolve_type(IMFPresentationDescriptor* pd, bool& selected, ActiveType& type) const noexcept {
    BOOL sel = FALSE;
    ComPtr<IMFStreamDescriptor> sd;
    HRESULT hr = pd->GetStreamDescriptorByIndex(0, &sel, &sd);
    if (FAILED(hr)) return hr;
    selected = sel != FALSE;
    ComPtr<IMFMediaTypeHandler> handler;
    if (FAILED(hr = sd->GetMediaTypeHandler(&handler))) return hr;
    ComPtr<IMFMediaType> current;
    if (FAILED(hr = handler->GetCurrentMediaType(&current))) return hr;

    GUID subtype{};
    const bool has_subtype = SUCCEEDED(current->GetGUID(MF_MT_SUBTYPE, &subtype));
    UINT32 w = 0, h = 0, num = 0, den = 0, interlace = 0;
    const bool has_size = SUCCEEDED(MFGetAttributeSize(current.Get(), MF_MT_FRAME_SIZE, &w, &h));
    const bool has_rate = SUCCEEDED(MFGetAttributeRatio(current.Get(), MF_MT_FRAME_RATE, &num, &den));

    // The configured type this is: same subtype, size and rate. A type the
    // reader changed (another size or rate) keeps the layout options of the
    // first type with its subtype, without the size-bound pitch and rows.
    const TypeSpec* exact = nullptr;
    const TypeSpec* same_subtype = nullptr;
    for (const TypeSpec& t : device_.types) {
        const bool sub_eq = t.subtype.has_value() == has_subtype && (!has_subtype || subtype_guid(*t.subtype) == subtype);
        if (!sub_eq) continue;
        if (!same_subtype) same_subtype = &t;
        const bool size_eq = t.size.has_value() == has_size && (!has_size || *t.size == std::pair{w, h});
        const bool rate_eq = t.rate.has_value() == has_rate && (!has_rate || *t.rate == std::pair{num, den});
        if (size_eq && rate_eq) {
            exact = &t;
            break;
        }
    }
    if (exact) {
        type.spec = *exact;
    } else if (same_subtype) {
        type.spec = *same_subtype;
        type.spec.pitch = 0;
        type.spec.rows = 0;
    } else {
        type.spec = TypeSpec{};
        type.spec.picture = PictureFormat::Dummy;
    }
    type.width = has_size ? w : 0;
    type.height = has_size ? h : 0;
    if (has_rate && num != 0 && den != 0) {
        type.rate_num = num;
        type.rate_den = den;
    }
    type.interlace = SUCCEEDED(current->GetUINT32(MF_MT_INTERLACE_MODE, &interlace)) ? interlace
                                                                                     : type.spec.interlace.value_or(2);
    return S_OK;
}

STDMETHODIMP CardSource::Start(IMFPresentationDescriptor* pd, const GUID* time_format, const PROPVARIANT*) {
    if (!pd) return E_INVALIDARG;
    if (time_format && *time_format != GUID_NULL) return MF_E_UNSUPPORTED_TIME_FORMAT;
    {
        std::lock_guard g(lock_);
        if (shutdown_) return MF_E_SHUTDOWN;
    }
    bool selected = false;
    ActiveType type;
    HRESULT hr = resolve_type(pd, selected, type);
    if (FAILED(hr)) return hr;
    auto maker = std::make_shared<SampleMaker>(type);

    {
        std::lock_guard g(lock_);
        if (shutdown_) return MF_E_SHUTDOWN;
        // Events are queued under the lock so that they keep their order
        // against a concurrent Stop; the queue itself never calls back
        // synchronously, so this cannot deadlock with the reader.
        if (selected) {
            PROPVARIANT v;
            PropVariantInit(&v);
            v.vt = VT_UNKNOWN;
            v.punkVal = static_cast<IMFMediaStream*>(stream_.Get());
            hr = queue_->QueueEventParamVar(announced_ ? MEUpdatedStream : MENewStream, GUID_NULL, S_OK, &v);
            if (FAILED(hr)) return hr;
            announced_ = true;
        }
        // A live source starts "now", whatever position was asked for.
        PROPVARIANT at;
        PropVariantInit(&at);
        at.vt = VT_I8;
        at.hVal.QuadPart = 0;
        queue_->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, &at);
        if (selected) stream_->queue()->QueueEventParamVar(MEStreamStarted, GUID_NULL, S_OK, &at);

        started_ = true;
        selected_ = selected;
        pending_ = 0;
        tokens_.clear();
        maker_ = std::move(maker);
        period_ = qpc_frequency_ * type.rate_den / type.rate_num;
        if (period_ <= 0) period_ = 1;
        start_qpc_ = qpc_now();
        ++generation_;
    }
    SetEvent(wake_);
    return S_OK;
}

STDMETHODIMP CardSource::Stop() {
    {
        std::lock_guard g(lock_);
        if (shutdown_) return MF_E_SHUTDOWN;
        if (selected_) stream_->queue()->QueueEventParamVar(MEStreamStopped, GUID_NULL, S_OK, nullptr);
        queue_->QueueEventParamVar(MESourceStopped, GUID_NULL, S_OK, nullptr);
        started_ = false;
        pending_ = 0;
        tokens_.clear();
    }
    SetEvent(wake_);
    return S_OK;
}

// A capture device cannot pause.
STDMETHODIMP CardSource::Pause() {
    std::lock_guard g(lock_);
    return shutdown_ ? MF_E_SHUTDOWN : MF_E_INVALID_STATE_TRANSITION;
}

STDMETHODIMP CardSource::Shutdown() {
    {
        std::lock_guard g(lock_);
        if (shutdown_) return MF_E_SHUTDOWN;
        shutdown_ = true;
        started_ = false;
        pending_ = 0;
        tokens_.clear();
        maker_.reset();
    }
    if (timer_) {
        SetEvent(wake_);
        // Never called from the timer thread (it only makes and queues
        // samples), but a wait on itself would hang forever.
        if (GetCurrentThreadId() != timer_id_) WaitForSingleObject(timer_, INFINITE);
    }
    ComPtr<CardStream> stream;
    {
        std::lock_guard g(lock_);
        stream.Swap(stream_);
        pd_.Reset();
    }
    // The queues stay (shut down, they answer MF_E_SHUTDOWN to the reader).
    if (queue_) queue_->Shutdown();
    if (stream) stream->shutdown();
    return S_OK;
}

HRESULT CardSource::request_sample(IUnknown* token) noexcept {
    std::lock_guard g(lock_);
    if (shutdown_) return MF_E_SHUTDOWN;
    if (ended_) return MF_E_END_OF_STREAM;
    if (!started_ || !selected_) return MF_E_MEDIA_SOURCE_WRONGSTATE;
    ++pending_;
    if (token) tokens_.emplace_back(token);
    return S_OK;
}

DWORD WINAPI CardSource::timer_main(void* self) {
    static_cast<CardSource*>(self)->run();
    return 0;
}

// Frame n is due at the start time + n periods; each wait is rounded up to
// whole milliseconds (Sleep-grade timers fire about 1.1 ms late here), so a
// sample is at most ~1 ms late and the rate never drifts. A frame sent more
// than half a period late (a stalled machine, the first touch of a fresh
// 25 MB buffer) restarts the schedule at its own time instead of being
// followed by a burst, so two samples are never less than half a period apart.
void CardSource::run() noexcept {
    std::uint64_t generation = 0;
    LONGLONG due = 0;
    LONGLONG last_check = 0;
    for (;;) {
        bool streaming = false;
        LONGLONG period = 0;
        {
            std::lock_guard g(lock_);
            if (shutdown_) return;
            streaming = started_ && selected_ && !ended_;
            period = period_;
            if (generation != generation_) {
                generation = generation_;
                due = 0;
            }
        }
        if (!streaming) {
            WaitForSingleObject(wake_, 100);
            continue;
        }
        const LONGLONG now = qpc_now();
        if (due == 0) due = now;
        if (now < due) {
            const LONGLONG ms = ((due - now) * 1000 + qpc_frequency_ - 1) / qpc_frequency_;
            WaitForSingleObject(wake_, static_cast<DWORD>(ms));
            continue;
        }
        if (now - last_check >= qpc_frequency_ / 5) {
            last_check = now;
            const CardConfig cfg = load_config();
            const DeviceSpec* d = find_device(cfg, device_.link);
            if (!d || d->gone) {
                end_stream(true);
                continue;
            }
        }
        deliver(now);
        const LONGLONG sent = qpc_now();
        due = sent - due > period / 2 ? sent + period : due + period;
    }
}

void CardSource::deliver(LONGLONG now) noexcept {
    ComPtr<IUnknown> token;
    std::shared_ptr<SampleMaker> maker;
    std::uint64_t frame = 0;
    LONGLONG time = 0;
    bool finished = false;
    {
        std::lock_guard g(lock_);
        if (!started_ || ended_ || shutdown_) return;
        if (device_.frames && delivered_ >= *device_.frames) {
            finished = true;
        } else {
            // Nobody asked: a live card's frame is simply lost.
            if (pending_ == 0) return;
            --pending_;
            if (!tokens_.empty()) {
                token = std::move(tokens_.front());
                tokens_.pop_front();
            }
            frame = delivered_++;
            maker = maker_;
            time = static_cast<LONGLONG>(static_cast<double>(now - start_qpc_) * 1e7 /
                                         static_cast<double>(qpc_frequency_));
        }
    }
    if (finished) {
        end_stream(false);
        return;
    }

    ComPtr<IMFSample> sample;
    const HRESULT hr = maker->make(frame, time, &sample);
    if (FAILED(hr)) {
        bool first = false;
        {
            std::lock_guard g(lock_);
            ++pending_;  // the request is still open
            if (delivered_ > 0) --delivered_;
            first = !make_failed_noted_;
            make_failed_noted_ = true;
        }
        if (first) {
            char text[96];
            std::snprintf(text, sizeof text, "cannot make a sample of this type (0x%08lx); none are sent",
                          static_cast<unsigned long>(hr));
            note(text);
        }
        return;
    }
    if (token) sample->SetUnknown(MFSampleExtension_Token, token.Get());
    const LONGLONG queued = qpc_now();
    sample->SetUINT64(kSampleQueuedQpc, static_cast<UINT64>(queued));
    // Stamped before the sample goes: a reader that sees a frame on the
    // screen always finds its stamp.
    stamps_.write(frame, queued);
    stream_->queue()->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample.Get());
}

// The end of a stream, as Wine's reader passes it on: MEEndOfStream on the
// stream, MEEndOfPresentation on the source. `from_config`: the device left
// the configuration while streaming (already gone from the list).
void CardSource::end_stream(bool from_config) noexcept {
    {
        std::lock_guard g(lock_);
        if (shutdown_ || ended_) return;
        ended_ = true;
    }
    // Marked before the events go out, so that a program reacting to the end
    // of stream already finds the device missing.
    if (!from_config && device_.unplug) mark_unplugged(device_.link);
    stream_->queue()->QueueEventParamVar(MEEndOfStream, GUID_NULL, S_OK, nullptr);
    queue_->QueueEventParamVar(MEEndOfPresentation, GUID_NULL, S_OK, nullptr);
}

}  // namespace tallowmere::vcard
