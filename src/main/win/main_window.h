// MainWindow: everything the window thread owns. Attached to the main window
// as its user data; only the main thread (window procedure, tick, menu,
// naming dialog) touches it, so it needs no lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/win/audio_shared.h"
#include "audio/win/audio_thread.h"
#include "base/win/thread.h"
#include "capture/win/capture_shared.h"
#include "capture/win/capture_thread.h"
#include "main/settings.h"
#include "main/window_geometry.h"
#include "render/win/shared_state.h"

namespace tallowmere {

struct MainWindow {
    std::optional<CaptureHandle> capture;  // absent once stopped
    std::optional<AudioHandle> audio;
    std::optional<Thread> render;           // joined after the message loop
    std::wstring title;                     // last title set
    Settings settings;                      // the one copy that is saved
    std::optional<std::string> device_key;  // link of the device running at the last tick
    bool placement_saved = false;
    WINDOWPLACEMENT saved_placement{};
    Clock::time_point last_mouse_move{};
    std::optional<POINT> last_mouse_pos;  // screen position of the last real move
    std::optional<Clock::time_point> dirty_since;
    std::shared_ptr<SharedState> shared;
    std::shared_ptr<CaptureShared> capture_shared;
    std::shared_ptr<AudioShared> audio_shared;
    HWND hwnd = nullptr;
    std::uint32_t tick = 0;
    bool dark_title = true;
    bool cursor_hidden = false;
    // Where the monitors are after a display change; empty: ask the system.
    // A seam kept in the program: the window-procedure tests give layouts in
    // process (a monitor left of the primary, one unplugged) that the rig
    // makes only end to end, through xrandr on its Xorg display
    // (ChangeDisplaySettingsEx fails under Wine).
    std::function<std::vector<MonitorArea>()> monitor_layout;
    // The layout the window was last fitted to (follow_display_changes).
    std::vector<MonitorArea> displays_seen;

    // The first unsaved change sets the time; later ones leave it.
    void mark_dirty() {
        if (!dirty_since) dirty_since = Clock::now();
    }
};

inline MainWindow* main_window_of(HWND hwnd) {
    return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The window procedure of "CaptureVorschauFenster".
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Start-up and the message loop; returns the process exit status.
int run_app(const std::vector<std::string>& args);

}  // namespace tallowmere
