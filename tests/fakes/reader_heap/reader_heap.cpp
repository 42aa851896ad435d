// reader_heap.exe: how much Media Foundation's asynchronous source reader
// itself adds to a process's private bytes per sample, with a callback that
// does nothing but ask for the next one, and what is left of it once the
// reader is released. Under Wine 8 a live reader grows steadily and gives
// it all back when it goes (docs/wine-notes.md, "Direct3D 11 / DXGI").
//
//   reader_heap.exe <seconds> [<readers>]   (TM_VIRTUAL_CARD names the card)
//
// For each reader in turn, after a 3 s warm-up, prints "<samples> <growth
// while reading> <bytes per sample> <growth after the release>", growth in
// bytes of private memory against the start of that reader's measurement.
// Private bytes are PagefileUsage: Wine leaves PrivateUsage at 0.
//
// Threads: the main thread waits and samples; Media Foundation's work queue
// threads run the callback.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <psapi.h>
#include <wrl/client.h>

#include "base/win/com_object.h"
#include "base/win/com_ptr.h"
#include <atomic>
#include <cstdio>
#include <cwchar>

namespace {

using Microsoft::WRL::ComPtr;
using tallowmere::ComObject;

SIZE_T private_bytes() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.PagefileUsage;
}

class Callback final : public ComObject<IMFSourceReaderCallback> {
public:
    STDMETHODIMP OnReadSample(HRESULT hr, DWORD, DWORD flags, LONGLONG, IMFSample* sample) override {
        if (FAILED(hr) || (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM))) return S_OK;
        if (sample) ++samples;
        if (IMFSourceReader* r = reader.load())
            r->ReadSample(static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), 0, nullptr, nullptr, nullptr, nullptr);
        return S_OK;
    }
    STDMETHODIMP OnFlush(DWORD) override { return S_OK; }
    STDMETHODIMP OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

    std::atomic<long> samples{0};
    std::atomic<IMFSourceReader*> reader{nullptr};

private:
    ~Callback() override = default;
};

int run(int seconds) {
    ComPtr<IMFAttributes> query;
    if (FAILED(MFCreateAttributes(&query, 1))) return 1;
    query->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    IMFActivate** list = nullptr;
    UINT32 count = 0;
    if (FAILED(MFEnumDeviceSources(query.Get(), &list, &count)) || count == 0) {
        std::fprintf(stderr, "reader_heap: no video device\n");
        return 1;
    }
    ComPtr<IMFMediaSource> source;
    const HRESULT activated = list[0]->ActivateObject(IID_PPV_ARGS(&source));
    for (UINT32 i = 0; i < count; ++i) list[i]->Release();
    CoTaskMemFree(list);
    if (FAILED(activated)) return 1;

    ComPtr<Callback> cb = tallowmere::adopt_com(new Callback);
    ComPtr<IMFAttributes> attrs;
    if (FAILED(MFCreateAttributes(&attrs, 1))) return 1;
    attrs->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, static_cast<IMFSourceReaderCallback*>(cb.Get()));
    ComPtr<IMFSourceReader> reader;
    if (FAILED(MFCreateSourceReaderFromMediaSource(source.Get(), attrs.Get(), &reader))) return 1;
    cb->reader = reader.Get();
    reader->ReadSample(static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), 0, nullptr, nullptr, nullptr, nullptr);

    Sleep(3000);  // the first samples fill the heaps and the pools
    const long s0 = cb->samples;
    const SIZE_T b0 = private_bytes();
    Sleep(static_cast<DWORD>(seconds) * 1000);
    const long n = cb->samples - s0;
    const double grown = static_cast<double>(private_bytes()) - static_cast<double>(b0);

    // Closed the way the program closes a device: no further request, the
    // flush, the source shut down, the reader released a little later (the
    // last reference must not go inside one of the reader's work items).
    cb->reader = nullptr;
    reader->Flush(static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM));
    source->Shutdown();
    Sleep(300);
    reader.Reset();
    source.Reset();
    Sleep(500);
    const double left = static_cast<double>(private_bytes()) - static_cast<double>(b0);
    std::printf("%ld %.0f %.1f %.0f\n", n, grown, n > 0 ? grown / static_cast<double>(n) : 0.0, left);
    return n > 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int seconds = argc > 1 ? _wtoi(argv[1]) : 20;
    const int readers = argc > 2 ? _wtoi(argv[2]) : 1;
    if (seconds <= 0 || readers <= 0) {
        std::fprintf(stderr, "usage: reader_heap.exe <seconds> [<readers>]\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) || FAILED(MFStartup(MF_VERSION))) return 1;
    int rc = 0;
    for (int i = 0; i < readers && rc == 0; ++i) rc = run(seconds);
    MFShutdown();
    CoUninitialize();
    std::fflush(stdout);
    return rc;
}
