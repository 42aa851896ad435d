// Window-thread operations on the main window: client size, refresh rate,
// icons, placement, full screen, frame, topmost, sizing, title, tick, close.
// Main thread only.
#pragma once

#include <windows.h>

#include "main/win/main_window.h"

namespace tallowmere {

// Stores the client size (never below 1) and max(DPI, 96), sets wake_event.
void update_client_size(MainWindow& w);
// Display frequency of the window's monitor; 60 when unknown or below 2.
double query_refresh_rate(HWND hwnd);
// Stores query_refresh_rate into SharedState::refresh_hz.
void refresh_rate_into_shared(MainWindow& w);
// Big and small icons from resource 1 for the given DPI; failures ignored.
void load_window_icons(HWND hwnd, UINT dpi);

void startup_placement(MainWindow& w);
void take_placement(MainWindow& w);
void set_fullscreen(MainWindow& w, bool on);
void toggle_frame(MainWindow& w);
void toggle_topmost(MainWindow& w);

// Copies the current device's picture choices and `sharp` into SharedState.
void apply_picture_settings(MainWindow& w);
// The 250 ms tick.
void on_tick(MainWindow& w);
// The close sequence: save, hide, quit, stop capture and audio.
void close_window(MainWindow& w);

}  // namespace tallowmere
