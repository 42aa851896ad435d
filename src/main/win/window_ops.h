// Window-thread operations on the main window: client size, refresh rate,
// icons, the window modes (full screen, frame, topmost, sizing, placement),
// the title, the input actions, the tick and the close sequence. The window
// procedure and the context menu call these.
//
// Thread: main thread only. Locks: the SharedState state lock and its
// client-size lock, each only to copy a few fields; the CaptureStatus lock
// only to copy the running device or the format in use. None are nested.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "main/window_geometry.h"
#include "main/win/main_window.h"

namespace tallowmere {

// ---- window_ops.cpp: shared-state upkeep, actions, tick, close

// The window's DPI, never below 96 (what every size rule of the window uses).
UINT window_dpi(HWND hwnd);
// Stores the client size (never below 1) and window_dpi, sets wake_event.
void update_client_size(MainWindow& w);
// Display frequency of the window's monitor; 60 when unknown or below 2.
double query_refresh_rate(HWND hwnd);
// Stores query_refresh_rate into SharedState::refresh_hz.
void refresh_rate_into_shared(MainWindow& w);
// Big and small icons from resource 1 for the given DPI; failures ignored.
void load_window_icons(HWND hwnd, UINT dpi);

// Reads SharedState::fullscreen under the state lock.
bool is_fullscreen(MainWindow& w);

// Volume by `delta` onto the 5 % grid; unmutes; toast "Volume {} %".
void change_volume(MainWindow& w, float delta);
// Mute on/off with its toast.
void toggle_mute(MainWindow& w);
void toggle_info(MainWindow& w);
void request_screenshot(MainWindow& w);

// Copies the current device's picture choices and the scaling into SharedState.
void apply_picture_settings(MainWindow& w);
// Tells the audio thread the current device's channel choice (the default
// without a current device); nothing without an audio thread.
void send_audio_channels(MainWindow& w);
// Sets the window text when the title for this display name differs from
// the last one, and publishes the name as SharedState::device_name.
void update_title(MainWindow& w, const std::string& display_name);

// The 250 ms tick. The clock is a parameter so that tests can step time.
void on_tick(MainWindow& w, Clock::time_point now);
inline void on_tick(MainWindow& w) { on_tick(w, Clock::now()); }

// The close sequence: save, hide, quit, stop capture and audio. Destroys the
// window itself when the render thread is not running any more.
void close_window(MainWindow& w);

// ---- window_modes.cpp: modes, sizing, placement

void set_fullscreen(MainWindow& w, bool on);
void toggle_fullscreen(MainWindow& w);
void toggle_frame(MainWindow& w);
void toggle_topmost(MainWindow& w);
// Borderless setting on and not in full screen.
bool is_frameless(MainWindow& w);

// The aspect the window sizes to, from SharedState::aspect and the format in
// use; nothing without a running format.
std::optional<PictureAspect> current_picture_aspect(MainWindow& w);
// Client area of W x H physical pixels, shrunk to fit the work area. Leaves
// full screen and restores the window first.
void size_client_to(MainWindow& w, std::int32_t W, std::int32_t H);
// Menu: "Half size", "Original size", "Double size" (0.5, 1, 2).
void size_preset(MainWindow& w, float factor);
// Menu: "Remove black bars".
void remove_black_bars(MainWindow& w);
// WM_SIZING: keeps the picture aspect while an edge is dragged.
void aspect_locked_sizing(MainWindow& w, UINT edge, RECT& proposed);

// The monitors and their work areas, from EnumDisplayMonitors.
std::vector<MonitorArea> system_monitor_layout();
// WM_DISPLAYCHANGE: a full-screen window covers the monitor it is on now (or
// the nearest); a normal window that no monitor shows any more moves into
// the nearest work area; a maximized one left on a monitor that is gone is
// maximized again on one that is there. Minimized windows are the system's.
void refit_to_displays(MainWindow& w);
// What a display change brings: the refit, the refresh rate, a redraw.
void on_display_change(MainWindow& w);
// From the tick: a monitor layout that changed without a WM_DISPLAYCHANGE
// is handled as one.
void follow_display_changes(MainWindow& w);

// Copies the window's normal position into Settings.window.
void take_placement(MainWindow& w);
// Once at start-up, before the window is shown.
void startup_placement(MainWindow& w);

}  // namespace tallowmere
