// Thread: the capture thread. See capture_device.h.
#include "capture/win/capture_device.h"

#include <mfapi.h>

#include <string>
#include <utility>
#include <vector>

#include "base/win/hresult.h"
#include "base/win/utf.h"
#include "capture/device_choice.h"
#include "capture/magewell.h"
#include "capture/win/current_format.h"
#include "capture/win/magewell_binding.h"
#include "capture/win/media_type_win.h"

namespace tallowmere {

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD first_video = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
constexpr DWORD all_streams = static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS);

// What an open has made so far. Unless the open completes, everything is
// undone on the way out: the callback lets go of the reader (they hold each
// other), and the media source is shut down, so that a half-opened device is
// not left held by this process until the last reference happens to go.
struct Partial {
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFSourceReader> reader;
    ComPtr<SampleCallback> callback;
    bool kept = false;

    Partial() = default;
    Partial(const Partial&) = delete;
    Partial& operator=(const Partial&) = delete;
    ~Partial() {
        if (kept) return;
        if (callback) callback->take_reader();
        if (source) source->Shutdown();
    }
};

HRESULT create_source(const std::string& link, ComPtr<IMFMediaSource>& source) {
    ComPtr<IMFAttributes> attrs;
    TM_RETURN_IF_FAILED(MFCreateAttributes(&attrs, 2));
    TM_RETURN_IF_FAILED(
        attrs->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID));
    const std::wstring wide = to_wide(link);
    TM_RETURN_IF_FAILED(attrs->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, wide.c_str()));
    // Under Wine 8 this is a stub that aborts the process; tests put the
    // virtual card's mf.dll in its place.
    return MFCreateDeviceSource(attrs.Get(), &source);
}

HRESULT create_reader(IMFMediaSource* source, SampleCallback* callback, ComPtr<IMFSourceReader>& reader) {
    ComPtr<IMFAttributes> attrs;
    TM_RETURN_IF_FAILED(MFCreateAttributes(&attrs, 4));
    // Each of these only improves the result; the reader works without them
    // (without the callback it is synchronous and the first ReadSample fails,
    // which then ends the open).
    attrs->SetUINT32(MF_LOW_LATENCY, TRUE);
    attrs->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, static_cast<IMFSourceReaderCallback*>(callback));
    attrs->SetUINT32(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, TRUE);
    return MFCreateSourceReaderFromMediaSource(source, attrs.Get(), &reader);
}

}  // namespace

std::variant<ActiveDevice, OpenError> open_device(const std::shared_ptr<CaptureShared>& shared,
                                                  const Sender<ReaderEvent>& events, std::uint64_t id,
                                                  const VideoDevice& device, const std::optional<ModeChoice>& mode,
                                                  std::uint32_t rate_cap) {
    Partial p;
    TM_RETURN_IF_FAILED_AS(create_source(device.link, p.source), open_error);

    p.callback = SampleCallback::create(shared, events, id, CurrentFormat{});
    if (!p.callback) return open_error(E_OUTOFMEMORY, "SampleCallback::create");

    TM_RETURN_IF_FAILED_AS(create_reader(p.source.Get(), p.callback.Get(), p.reader), open_error);

    const std::vector<NativeType> types = list_native_types(p.reader.Get());
    // Absent for any card that is not a Magewell one: its signal and raw
    // state then say "none", whatever the card open before it reported.
    const std::optional<MagewellStatus> status = magewell_status(device.link);
    const std::optional<Signal> signal = status ? signal_from_status(*status) : std::nullopt;
    auto set = choose_and_set_media_type(p.reader.Get(), types, mode, signal, rate_cap);
    if (auto* error = std::get_if<OpenError>(&set)) return std::move(*error);
    const SetTypeResult chosen = std::get<SetTypeResult>(set);

    p.reader->SetStreamSelection(all_streams, FALSE);
    p.reader->SetStreamSelection(first_video, TRUE);

    const std::optional<CurrentFormat> format = read_current_format(p.reader.Get());
    if (!format) return OpenError{0, "Format", {}};

    p.callback->set_format(*format);
    p.callback->set_reader(p.reader);

    {
        std::lock_guard g(shared->status_lock);
        CaptureStatus& s = shared->status;
        s.device = std::make_pair(device.name, device.link);
        s.chosen = chosen.chosen;
        s.signal = signal;
        s.signal_state = raw_signal_state(status);
        s.measured_rate = 0.0;
        s.colour = format->colour;
        s.converted = chosen.converted;
        s.modes = types;
    }

    // Asynchronous mode: no output pointers; the sample arrives in OnReadSample.
    TM_RETURN_IF_FAILED_AS(p.reader->ReadSample(first_video, 0, nullptr, nullptr, nullptr, nullptr), open_error);

    p.kept = true;
    ActiveDevice active;
    active.source = std::move(p.source);
    active.reader = std::move(p.reader);
    active.callback = std::move(p.callback);
    active.id = id;
    return active;
}

RetiredDevice close_device(ActiveDevice& d) {
    // Taken out first: a callback that runs from now on may finish its frame
    // but requests no further sample.
    if (d.callback) d.callback->take_reader().Reset();
    const HRESULT flush = d.reader ? d.reader->Flush(first_video) : E_POINTER;
    if (d.source) d.source->Shutdown();
    // The flush completes on one of the reader's threads, which calls
    // OnFlush; bounded, so that a reader that never answers cannot hold the
    // capture thread.
    if (SUCCEEDED(flush) && d.callback) d.callback->wait_flushed(500);
    RetiredDevice retired{std::move(d), std::chrono::steady_clock::now()};
    d = ActiveDevice{};
    return retired;
}

bool release_retired(RetiredDevice& r, bool wait) {
    const auto due = r.since + retire_grace;
    const auto now = std::chrono::steady_clock::now();
    if (now < due) {
        if (!wait) return false;
        Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
    }
    // Reader, callback, source: the reader goes first, as it holds the other two.
    r.objects.reader.Reset();
    r.objects.callback.Reset();
    r.objects.source.Reset();
    return true;
}

}  // namespace tallowmere
