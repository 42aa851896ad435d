// Probe mode (`--probe [--frames]`): the diagnostic report on standard
// output instead of the window.
//
// Thread: the main thread, as a multithreaded COM apartment; no window, no
// settings, no render or audio thread. With --frames it starts the capture
// thread "aufnahme" on a CaptureShared and frame event of its own; the
// sample callback runs on Media Foundation's threads as in the window, and
// this thread is the only consumer of the frame slot. CaptureStatus is
// copied once, under its lock (CaptureShared::copy_status), after the
// measurement.
#include "main/win/probe.h"

#include <windows.h>
#include <io.h>
#include <mfapi.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "audio/matching.h"
#include "audio/win/endpoints.h"
#include "base/text.h"
#include "base/win/com_scope.h"
#include "base/win/media_foundation_scope.h"
#include "base/win/handle.h"
#include "base/win/utf.h"
#include "capture/device_choice.h"
#include "capture/magewell.h"
#include "capture/win/capture_shared.h"
#include "capture/win/capture_thread.h"
#include "capture/win/devices.h"
#include "capture/win/magewell_binding.h"
#include "main/probe_report.h"

namespace tallowmere {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto measure_time = 5s;
constexpr DWORD frame_wait_ms = 200;

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN; }

// The handle under a C runtime stream, or null. A stream that got no handle
// at start-up has the descriptor -2 (and -2 as a HANDLE would be the
// current-thread pseudo handle), so only positive values count.
HANDLE crt_handle(FILE* stream) {
    const int fd = _fileno(stream);
    if (fd < 0) return nullptr;
    const intptr_t os = _get_osfhandle(fd);
    if (os <= 0) return nullptr;
    const HANDLE h = reinterpret_cast<HANDLE>(os);
    return usable(h) ? h : nullptr;
}

// One standard stream of the report. A GUI-subsystem program starts without
// a console of its own: its standard handles are whatever the parent handed
// over (a file or pipe for `tallowmere --probe > bericht.txt`, nothing at all
// for a plain start from cmd.exe), and the C runtime set up stdout and
// stderr from them before main ran. A stream that got a handle stays where
// it points; one that got nothing goes to the console (CONOUT$), if the
// process has one now, for this writer and the C runtime alike.
//
// A console gets UTF-16 through WriteConsoleW, so "Gerät" reads right
// whatever the console's code page; a file or pipe gets the UTF-8 bytes with
// the report's own line feeds (the C runtime's text mode would add CRs).
class ReportStream {
public:
    explicit ReportStream(DWORD which, FILE* crt) : which_(which) {
        handle_ = GetStdHandle(which);
        if (!usable(handle_)) {
            handle_ = nullptr;
            // GENERIC_READ too: GetConsoleMode needs it.
            const HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
            if (con == INVALID_HANDLE_VALUE) return;  // no console: the report goes nowhere
            owned_.reset(con);
            handle_ = con;
            SetStdHandle(which, con);
            // For anything else in the process that prints through the C
            // runtime. Wine's msvcrt refuses to reopen a stream that never
            // had a descriptor (freopen returns null); this writer does not
            // depend on it.
            if (!crt_handle(crt)) (void)std::freopen("CONOUT$", "w", crt);
        }
        DWORD mode = 0;
        console_ = GetConsoleMode(handle_, &mode) != 0;
    }
    ~ReportStream() {
        if (!owned_) return;
        SetStdHandle(which_, nullptr);
        owned_.reset();
    }
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    void write(std::string_view utf8) const {
        if (!handle_ || utf8.empty()) return;
        if (console_) {
            const std::wstring w = to_wide(utf8);
            const wchar_t* p = w.data();
            std::size_t left = w.size();
            while (left > 0) {
                DWORD done = 0;
                const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
                if (!WriteConsoleW(handle_, p, chunk, &done, nullptr) || done == 0) return;
                p += done;
                left -= done;
            }
            return;
        }
        const char* p = utf8.data();
        std::size_t left = utf8.size();
        while (left > 0) {
            DWORD done = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
            if (!WriteFile(handle_, p, chunk, &done, nullptr) || done == 0) return;
            p += done;
            left -= done;
        }
    }

private:
    DWORD which_;
    HANDLE handle_ = nullptr;
    unique_handle owned_;  // a CONOUT$ handle this stream opened
    bool console_ = false;
};

struct Streams {
    ReportStream out;
    ReportStream err;
};

// The status for the second reading of line 4; a failed read is None.
std::optional<Signal> signal_of(const std::optional<MagewellStatus>& status) {
    return status ? signal_from_status(*status) : std::nullopt;
}

int fail(const Streams& s, const char* what, DWORD err) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s: Systemfehler %lu\n", what, static_cast<unsigned long>(err));
    s.err.write(buf);
    return 1;
}

// Five seconds of frames from the automatically chosen card, through a
// capture thread of our own. Returns the exit status.
int measure_frames(const Streams& s) {
    unique_handle event = make_auto_reset_event();
    if (!event) return fail(s, "Ereignis", GetLastError());
    auto shared = std::make_shared<CaptureShared>(std::move(event));
    const HANDLE frame_event = shared->frame_event;
    auto capture = start_capture(shared, std::nullopt, ModeMap{}, 60.0);
    if (!capture) return fail(s, "Aufnahme-Thread", GetLastError());

    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    const double ticks_per_ms = static_cast<double>(frequency.QuadPart) / 1000.0;

    std::size_t frames = 0;
    std::int64_t previous = 0;
    std::vector<double> intervals_ms;
    intervals_ms.reserve(1024);  // 5 s at up to 200 fps without a reallocation
    const auto start = Clock::now();
    for (;;) {
        const auto left = measure_time - (Clock::now() - start);
        if (left <= Clock::duration::zero()) break;
        // Never past the end of the 5 s: a frame after it is not counted.
        const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        WaitForSingleObject(frame_event, static_cast<DWORD>(std::min<long long>(frame_wait_ms, left_ms)));
        std::optional<Frame> frame = shared->frames.take();
        if (!frame) continue;
        ++frames;
        if (frames > 1) intervals_ms.push_back(static_cast<double>(frame->arrival - previous) / ticks_per_ms);
        previous = frame->arrival;
        if (frames == 1) s.out.write(probe_first_frame_line(*frame));
        shared->frames.give_back(std::move(frame->pixels));
    }

    const CaptureStatus status = shared->copy_status();
    s.out.write(probe_state_line(status.state));
    if (const auto format = probe_format_line(status)) s.out.write(*format);
    s.out.write(probe_pixel_formats_line(status.modes));
    s.out.write(probe_frames_line(frames, std::move(intervals_ms)));

    capture->stop();
    return 0;
}

}  // namespace

int run_probe(const std::vector<std::string>& args) {
    // The parent's console, when there is one; without it the report goes
    // wherever standard output points (under Wine from a shell: the Unix
    // stdout the shell gave `wine`, a pipe, file or terminal). The result
    // decides nothing: under Wine the call fails either way
    // (ERROR_INVALID_HANDLE without a parent console, ERROR_ACCESS_DENIED
    // when Wine attached us to one already), and CONOUT$ opens exactly when
    // the process has a console.
    AttachConsole(ATTACH_PARENT_PROCESS);
    const Streams s{ReportStream(STD_OUTPUT_HANDLE, stdout), ReportStream(STD_ERROR_HANDLE, stderr)};

    // The report is German whatever --lang or the system says, and the mode
    // label of the format line follows the language flag. No other thread
    // runs yet, so the flag may still be set.
    set_english(false);

    // Failures are ignored: the listings then come back empty.
    const ComScope com(COINIT_MULTITHREADED);
    const MediaFoundationScope mf;
    const bool frames = std::find(args.begin(), args.end(), "--frames") != args.end();

    const std::vector<VideoDevice> devices = list_video_devices();
    for (const VideoDevice& d : devices) {
        s.out.write(probe_device_line(d));
        s.out.write(probe_link_line(d));
        if (!is_magewell(d.link)) continue;
        s.out.write(probe_magewell_status_line(magewell_status(d.link)));
        s.out.write(probe_magewell_signal_line(signal_of(magewell_status(d.link))));
    }

    const std::optional<VideoDevice> chosen = choose_device(devices, std::nullopt);
    s.out.write(probe_choice_line(chosen));

    for (const AudioEndpoint& e : list_audio_endpoints(AudioDirection::Capture))
        s.out.write(probe_sound_source_line(e));
    if (chosen)
        s.out.write(
            probe_matching_source_line(match_sound_source(chosen->name, list_audio_endpoints(AudioDirection::Capture))));

    return frames && chosen ? measure_frames(s) : 0;
}

}  // namespace tallowmere
