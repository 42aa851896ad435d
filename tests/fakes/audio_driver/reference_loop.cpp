// Threads: see reference_loop.h.
#include "reference_loop.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>

#include "base/win/utf.h"

using Microsoft::WRL::ComPtr;

namespace tallowmere::test {

// A loop that ended by itself after an error still counts as running here, because its thread
// stays joinable until stop() joins it. The flag, result and figures are reset before the thread
// exists, so the new run can't overwrite or inherit old values.
bool ReferenceLoop::start(const std::string& source_id, const std::string& output_id, unsigned prefill_ms) {
    if (thread_.joinable()) return false;
    stop_.store(false, std::memory_order_release);
    result_.store(S_OK, std::memory_order_release);
    stats_ = {};
    thread_ = std::thread([this, source_id, output_id, prefill_ms] { run(source_id, output_id, prefill_ms); });
    return true;
}

// Joining is what makes stats_ readable by the caller. A second call, or one without a start,
// finds nothing to join and returns at once.
void ReferenceLoop::stop() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

void ReferenceLoop::run(const std::string& source_id, const std::string& output_id, unsigned prefill_ms) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Auto-reset: one wait consumes the signal, however many packets are queued, so the loop below
    // drains them all on each wake.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Stores successes too, so result_ holds the outcome of the latest checked call.
    auto fail = [this](HRESULT hr) {
        result_.store(hr, std::memory_order_release);
        return FAILED(hr);
    };
    {
        // This inner scope releases every COM interface before CloseHandle and CoUninitialize run.
        ComPtr<IMMDeviceEnumerator> e;
        ComPtr<IMMDevice> in_dev, out_dev;
        ComPtr<IAudioClient> in_client, out_client;
        ComPtr<IAudioCaptureClient> capture;
        ComPtr<IAudioRenderClient> render;
        WAVEFORMATEX* mix = nullptr;
        UINT32 size = 0;
        // The chain stops at the first failure, whose code stays in result_. Both clients are
        // opened with the capture side's mix format, so packets can be copied byte for byte. The
        // 1000000 is in units of 100 ns, which gives 100 ms.
        if (fail(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&e))) ||
            fail(e->GetDevice(to_wide(source_id).c_str(), &in_dev)) ||
            fail(output_id.empty() ? e->GetDefaultAudioEndpoint(eRender, eConsole, &out_dev)
                                   : e->GetDevice(to_wide(output_id).c_str(), &out_dev)) ||
            fail(in_dev->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                  reinterpret_cast<void**>(in_client.GetAddressOf()))) ||
            fail(out_dev->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                   reinterpret_cast<void**>(out_client.GetAddressOf()))) ||
            fail(in_client->GetMixFormat(&mix)) ||
            fail(in_client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 1000000, 0, mix,
                                       nullptr)) ||
            fail(in_client->SetEventHandle(event)) ||
            fail(out_client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000000, 0, mix, nullptr)) ||
            fail(in_client->GetService(IID_PPV_ARGS(&capture))) ||
            fail(out_client->GetService(IID_PPV_ARGS(&render))) || fail(out_client->GetBufferSize(&size))) {
            CoTaskMemFree(mix);
        } else {
            const std::size_t frame = mix->nBlockAlign;
            // At 48000 Hz, 20 ms gives 960 frames; a request beyond the buffer is cut to its size.
            const UINT32 prefill = std::min<UINT32>(size, mix->nSamplesPerSec * prefill_ms / 1000);
            BYTE* out = nullptr;
            if (SUCCEEDED(render->GetBuffer(prefill, &out))) {
                std::memset(out, 0, prefill * frame);
                render->ReleaseBuffer(prefill, 0);
            }
            CoTaskMemFree(mix);
            in_client->Start();
            out_client->Start();
            const ULONGLONG started = GetTickCount64();
            // Sentinel for the minimum; it becomes 0 after the loop if no packet arrived.
            stats_.min_padding = ~0u;
            while (!stop_.load(std::memory_order_acquire)) {
                // The timeout lets the stop flag be seen within about 50 ms even when no packets
                // come.
                if (WaitForSingleObject(event, 50) != WAIT_OBJECT_0) continue;
                for (;;) {
                    UINT32 next = 0;
                    if (fail(capture->GetNextPacketSize(&next)) || next == 0) break;
                    BYTE* in = nullptr;
                    UINT32 frames = 0;
                    DWORD flags = 0;
                    if (fail(capture->GetBuffer(&in, &frames, &flags, nullptr, nullptr))) break;
                    UINT32 padding = 0;
                    out_client->GetCurrentPadding(&padding);
                    // The inner min keeps the unsigned subtraction from wrapping. With size 4800,
                    // padding 4500 and 480 frames, 300 are written and 180 count as no_room.
                    const UINT32 n = std::min(frames, size - std::min(padding, size));
                    stats_.captured += frames;
                    stats_.written += n;
                    stats_.no_room += frames - n;
                    if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) ++stats_.discontinuities;
                    if (padding == 0) ++stats_.empty;
                    stats_.min_padding = std::min(stats_.min_padding, padding);
                    stats_.max_padding = std::max(stats_.max_padding, padding);
                    if (n > 0 && SUCCEEDED(render->GetBuffer(n, &out))) {
                        // With this flag set the packet's bytes carry no meaning, so zeros are
                        // written instead.
                        if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
                            std::memset(out, 0, n * frame);
                        else
                            std::memcpy(out, in, n * frame);
                        render->ReleaseBuffer(n, 0);
                    }
                    // Hands back the whole packet, including frames that found no room: the excess
                    // is dropped, not retried.
                    capture->ReleaseBuffer(frames);
                }
                // The breaks above leave only the inner loop; this ends the run on a capture
                // error, while an empty queue leaves a success code and goes on waiting.
                if (FAILED(result())) break;
            }
            stats_.seconds = static_cast<double>(GetTickCount64() - started) / 1000.0;
            if (stats_.min_padding == ~0u) stats_.min_padding = 0;
            in_client->Stop();
            out_client->Stop();
        }
    }
    CloseHandle(event);
    CoUninitialize();
}

}  // namespace tallowmere::test
