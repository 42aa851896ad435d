// Shared-state upkeep, the input actions, the 250 ms tick and the close
// sequence.
//
// Thread: main thread only. Locks: SharedState's state lock and client-size
// lock and CaptureShared's status lock, each only long enough to copy a few
// fields, never two at once. The volume and mute atomics of AudioShared are
// written here and nowhere else.
#include "main/win/window_ops.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "base/win/utf.h"
#include "main/input_rules.h"
#include "main/win/settings_file.h"

namespace tallowmere {

UINT window_dpi(HWND hwnd) { return std::max<UINT>(GetDpiForWindow(hwnd), 96); }

void update_client_size(MainWindow& w) {
    RECT r{};
    GetClientRect(w.hwnd, &r);
    w.shared->dpi.store(window_dpi(w.hwnd), std::memory_order_relaxed);
    {
        std::lock_guard g(w.shared->client_lock);
        w.shared->client_width = static_cast<std::uint32_t>(std::max<LONG>(1, r.right - r.left));
        w.shared->client_height = static_cast<std::uint32_t>(std::max<LONG>(1, r.bottom - r.top));
    }
    w.shared->wake();
}

double query_refresh_rate(HWND hwnd) {
    HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXW mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(mon, &mi)) return 60.0;
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    // Xvfb reports 0 Hz; some drivers report 1 for "hardware default".
    if (!EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &dm) || dm.dmDisplayFrequency < 2) return 60.0;
    return static_cast<double>(dm.dmDisplayFrequency);
}

void refresh_rate_into_shared(MainWindow& w) {
    const double hz = query_refresh_rate(w.hwnd);
    std::lock_guard g(w.shared->lock);
    w.shared->refresh_hz = hz;
}

void load_window_icons(HWND hwnd, UINT dpi) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    auto set = [&](WPARAM which, int metric) {
        const int size = GetSystemMetricsForDpi(metric, dpi);
        HANDLE icon = LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
        if (!icon) return;  // keep whatever the window has
        const LRESULT old = SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        if (old) DestroyIcon(reinterpret_cast<HICON>(old));
    };
    set(ICON_BIG, SM_CXICON);
    set(ICON_SMALL, SM_CXSMICON);
}

bool is_fullscreen(MainWindow& w) {
    std::lock_guard g(w.shared->lock);
    return w.shared->options.fullscreen;
}

namespace {

void show_volume_toast(MainWindow& w, float v) {
    w.shared->show_toast(fill(tr("Lautstärke {} %", "Volume {} %"), {std::to_string(volume_percent(v))}));
}

}  // namespace

void change_volume(MainWindow& w, float delta) {
    const float v = stepped_volume(w.audio_shared->volume.load(std::memory_order_relaxed), delta);
    w.audio_shared->volume.store(v, std::memory_order_relaxed);
    w.audio_shared->muted.store(false, std::memory_order_relaxed);
    w.settings.volume = v;
    w.settings.muted = false;
    w.mark_dirty();
    show_volume_toast(w, v);
}

void toggle_mute(MainWindow& w) {
    // The window thread is the only writer of `muted`, so load + store is no race.
    const bool muted = !w.audio_shared->muted.load(std::memory_order_relaxed);
    w.audio_shared->muted.store(muted, std::memory_order_relaxed);
    w.settings.muted = muted;
    w.mark_dirty();
    if (muted)
        w.shared->show_toast(std::string(tr("Ton aus", "Sound off")));
    else
        show_volume_toast(w, w.audio_shared->volume.load(std::memory_order_relaxed));
}

void toggle_info(MainWindow& w) {
    bool info;
    {
        std::lock_guard g(w.shared->lock);
        info = w.shared->options.info = !w.shared->options.info;
    }
    w.settings.info = info;
    w.mark_dirty();
    w.shared->wake();
}

void request_screenshot(MainWindow& w) {
    // Two requests before the render thread takes the first give one picture.
    w.shared->screenshot_requested.store(true, std::memory_order_release);
    w.shared->wake();
}

void apply_picture_settings(MainWindow& w) {
    const DeviceSettings p = w.device_key ? profile_for(w.settings, *w.device_key) : DeviceSettings{};
    {
        std::lock_guard g(w.shared->lock);
        auto& o = w.shared->options;
        o.scaling = w.settings.scaling;
        o.range = p.range;
        o.matrix = p.matrix;
        o.hdr = p.hdr;
        o.deinterlace = p.deinterlace;
        o.aspect = p.aspect;
    }
    w.shared->wake();
}

void send_audio_channels(MainWindow& w) {
    if (!w.audio) return;
    AudioCommand c;
    c.kind = AudioCommand::Kind::SetChannels;
    c.channels = w.device_key ? profile_for(w.settings, *w.device_key).audio_channels : AudioChannelsChoice{};
    w.audio->send(std::move(c));
}

void update_title(MainWindow& w, const std::string& display_name) {
    std::wstring title = to_wide(window_title(display_name));
    if (title == w.title) return;
    SetWindowTextW(w.hwnd, title.c_str());
    w.title = std::move(title);
    std::lock_guard g(w.shared->lock);
    w.shared->device_name = display_name;
}

void on_tick(MainWindow& w, Clock::time_point now) {
    ++w.tick;

    // Hide the pointer in full screen after a quiet spell. Setting the
    // pointer to where it is makes the system ask for the cursor again
    // (WM_SETCURSOR), and the set-cursor handling then shows none.
    if (is_fullscreen(w) && !w.cursor_hidden && more_than(now, w.last_mouse_move, kPointerHideDelay)) {
        w.cursor_hidden = true;
        POINT p;
        if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
    }

    // The running device: a change brings its profile and tells the audio
    // thread how to lay out the card's channels and which card's sound to
    // look for (in that order, so that the new card's first packet is
    // mixed as its profile says). A device that goes changes neither: the
    // sound goes on as it was until the next card arrives.
    std::optional<std::pair<std::string, std::string>> device;
    {
        std::lock_guard g(w.capture_shared->status_lock);
        device = w.capture_shared->status.device;
    }
    std::optional<std::string> link;
    if (device) link = device->second;
    if (link != w.device_key) {
        w.device_key = link;
        apply_picture_settings(w);
        if (w.audio && device) {
            send_audio_channels(w);
            AudioCommand c;
            c.kind = AudioCommand::Kind::SetSource;
            c.card_name = device->first;
            c.source = w.settings.audio_source;
            w.audio->send(std::move(c));
        }
    }

    update_title(w, device ? display_name(w.settings, device->second, device->first) : std::string());

    if (w.tick % 8 == 0) refresh_rate_into_shared(w);
    if (w.tick % 4 == 0) follow_display_changes(w);

    if (w.dirty_since && more_than(now, *w.dirty_since, kSaveDelay)) {
        const Clock::time_point since = *w.dirty_since;
        w.dirty_since.reset();
        take_placement(w);
        // Another copy of the program is in the middle of its own save: the
        // changes are still unsaved, and the next tick tries again.
        if (save_settings(w.settings) == SaveResult::Busy) w.dirty_since = since;
    }

    // The render thread fades texts in and out and drops an expired toast;
    // it only runs when woken.
    std::lock_guard g(w.shared->lock);
    if (texts_on_screen(now, w.shared->toast.has_value(), w.shared->hint_until)) w.shared->wake();
}

void on_display_change(MainWindow& w) {
    // Refitted first: the refresh rate is that of the window's monitor.
    refit_to_displays(w);
    refresh_rate_into_shared(w);
    w.shared->wake();
}

void follow_display_changes(MainWindow& w) {
    // Wine (8 and 10) sends no WM_DISPLAYCHANGE when the X server's layout
    // changes (a monitor added, removed or set to another mode with xrandr),
    // although EnumDisplayMonitors lists the new layout at once: the window
    // would stay on a monitor that is gone. On Windows the message comes
    // first and refits, so the layout here is the one already seen.
    std::vector<MonitorArea> now = w.monitor_layout ? w.monitor_layout() : system_monitor_layout();
    if (w.displays_seen.empty()) {
        w.displays_seen = std::move(now);
        return;
    }
    if (now != w.displays_seen) on_display_change(w);
}

void close_window(MainWindow& w) {
    take_placement(w);
    // No tick follows: a save that finds another copy's save under way (a
    // matter of milliseconds) waits for it, for a second at most.
    for (int i = 0; i < 40 && save_settings(w.settings) == SaveResult::Busy; ++i) Sleep(25);
    w.dirty_since.reset();
    ShowWindow(w.hwnd, SW_HIDE);
    w.shared->quit.store(true, std::memory_order_release);
    w.shared->wake();
    if (w.capture) {
        w.capture->stop();
        w.capture.reset();
    }
    if (w.audio) {
        w.audio->stop();
        w.audio.reset();
    }
    // The render thread normally posts WM_APP_DESTROY after its last Present.
    // If it has already ended (a failure inside it), nobody would, and the
    // program would linger with a hidden window: destroy it here.
    if (!w.render || !w.render->running()) DestroyWindow(w.hwnd);
}

}  // namespace tallowmere
