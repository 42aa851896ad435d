// Start-up, the message loop and the end of the program (main thread).
//
// Order matters: the language is fixed before anything is shown; the records
// exist before any worker starts; the timer is set right before the render
// thread starts; after the loop the render thread is joined before the
// records go.
#include <windows.h>
#include <dwmapi.h>
#include <mfapi.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/text.h"
#include "base/win/com_scope.h"
#include "base/win/debug_output.h"
#include "base/win/media_foundation_scope.h"
#include "base/win/handle.h"
#include "base/win/messages.h"
#include "main/win/main_window.h"
#include "main/win/probe.h"
#include "main/win/settings_file.h"
#include "main/win/window_class.h"
#include "main/win/window_ops.h"
#include "render/win/render_thread.h"

namespace tallowmere {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; MinGW-w64 10's dwmapi.h predates it.
constexpr DWORD kDarkModeAttribute = 20;

// Start-up failures are reported in German only, with the system error.
int fail(const char* what, DWORD err) {
    std::fprintf(stderr, "%s: Systemfehler %lu\n", what, static_cast<unsigned long>(err));
    std::fflush(stderr);
    return 1;
}

bool light_theme(const std::vector<std::string>& args) {
    const auto it = std::find(args.begin(), args.end(), "--theme");
    return it != args.end() && it + 1 != args.end() && *(it + 1) == "light";
}

// What the render thread starts from; counts this start for the usage hint
// (shown for the first five).
std::shared_ptr<SharedState> shared_state_for(Settings& settings, HANDLE wake_event) {
    const auto now = Clock::now();
    auto shared = std::make_shared<SharedState>();
    shared->hint_until = settings.hint_shown <= 4 ? now + std::chrono::seconds(7) : now;
    if (settings.hint_shown < std::numeric_limits<std::uint32_t>::max()) ++settings.hint_shown;
    shared->options.scaling = settings.scaling;
    shared->options.info = settings.info;
    shared->options.tearing = settings.tearing;
    shared->wake_event = wake_event;
    return shared;
}

// Until WM_QUIT (posted by WM_DESTROY) or a failing GetMessageW.
void pump_messages() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The window's record, attached to the window, with the records the
// workers will share and the settings read at start.
std::unique_ptr<MainWindow> make_main_window(HWND hwnd, Settings settings, bool dark_title,
                                             std::shared_ptr<SharedState> shared,
                                             std::shared_ptr<CaptureShared> capture_shared,
                                             std::shared_ptr<AudioShared> audio_shared) {
    const BOOL dark = dark_title ? TRUE : FALSE;
    DwmSetWindowAttribute(hwnd, kDarkModeAttribute, &dark, sizeof dark);
    load_window_icons(hwnd, window_dpi(hwnd));

    auto w = std::make_unique<MainWindow>();
    w->settings = std::move(settings);
    w->title = L"Tallowmere";
    w->last_mouse_move = Clock::now();
    w->shared = std::move(shared);
    w->capture_shared = std::move(capture_shared);
    w->audio_shared = std::move(audio_shared);
    w->hwnd = hwnd;
    w->dark_title = dark_title;
    attach_main_window(*w);
    return w;
}

void stop_workers(MainWindow& w) {
    if (w.capture) w.capture->stop();
    if (w.audio) w.audio->stop();
}

// A worker that cannot be started ends the program; the ones already
// running are stopped first (their handles join on destruction, and a
// thread still waiting for commands would never be joined).
int abort_start(MainWindow& w, const char* what) {
    const DWORD err = GetLastError();
    SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, 0);
    w.shared->quit.store(true, std::memory_order_release);
    stop_workers(w);
    DestroyWindow(w.hwnd);
    return fail(what, err);
}

// The capture and sound threads, started on the window's monitor's rate.
bool start_workers(MainWindow& w, ModeMap modes, const char** failed) {
    double refresh;
    {
        std::lock_guard g(w.shared->lock);
        refresh = w.shared->refresh_hz;
    }
    w.capture = start_capture(w.capture_shared, w.settings.device, std::move(modes), refresh);
    if (!w.capture) return *failed = "Aufnahme-Thread", false;
    w.audio = start_audio(w.audio_shared, w.settings.audio_output, w.settings.audio_source);
    if (!w.audio) return *failed = "Ton-Thread", false;
    return true;
}

void show_main_window(MainWindow& w) {
    update_client_size(w);
    if (w.settings.topmost) SetWindowPos(w.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(w.hwnd, w.settings.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    if (w.settings.fullscreen) set_fullscreen(w, true);
    SetTimer(w.hwnd, TICK_TIMER, TICK_PERIOD_MS, nullptr);
}

}  // namespace

int run_app(const std::vector<std::string>& args) {
    set_english(decide_english(args, GetUserDefaultUILanguage()));
    send_failure_lines_to_debugger();

    if (std::find(args.begin(), args.end(), "--probe") != args.end()) return run_probe(args);

    const bool dark_title = !light_theme(args);

    // PER_MONITOR_AWARE_V2 fails under Wine (error 87); all three are optional.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const ComScope com(COINIT_APARTMENTTHREADED);
    const MediaFoundationScope mf;

    Settings settings = load_settings();

    HINSTANCE inst = GetModuleHandleW(nullptr);
    register_main_window_class(inst);

    // Both outlive every thread that waits on or sets them: the wake event
    // is closed after the window thread has joined the render thread, the
    // frame event goes with the last holder of the capture record.
    const unique_handle wake_event = make_auto_reset_event();
    if (!wake_event) return fail("Ereignis", GetLastError());
    unique_handle frame_event = make_auto_reset_event();
    if (!frame_event) return fail("Ereignis", GetLastError());

    auto shared = shared_state_for(settings, wake_event.get());

    auto capture_shared = std::make_shared<CaptureShared>(std::move(frame_event));
    auto audio_shared = std::make_shared<AudioShared>(settings.volume, settings.muted);

    HWND hwnd = create_main_window(inst);
    if (!hwnd) return fail("Fenster", GetLastError());

    auto modes = mode_map(settings);
    std::unique_ptr<MainWindow> w = make_main_window(hwnd, std::move(settings), dark_title, shared, capture_shared,
                                                     audio_shared);

    startup_placement(*w);
    refresh_rate_into_shared(*w);
    if (const char* failed = nullptr; !start_workers(*w, std::move(modes), &failed)) return abort_start(*w, failed);
    show_main_window(*w);

    RenderInputs in{hwnd, shared, capture_shared, audio_shared, capture_shared->frame_event};
    w->render = Thread::start(L"zeichnen", [in] { render_thread_body(in); });
    if (!w->render) return abort_start(*w, "Zeichen-Thread");

    pump_messages();

    w->render->join();
    if (IsWindow(hwnd)) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    stop_workers(*w);
    w.reset();
    return 0;
}

}  // namespace tallowmere
