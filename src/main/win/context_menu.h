// The right-click context menu of the main window.
//
// Thread: main thread (called from the window procedure). It runs the menu's
// own modal loop and applies the chosen command to MainWindow. Locks: the
// CaptureStatus lock, the AudioShared lock and the SharedState lock, taken
// one after the other for the snapshot, never two at once.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

#include "main/menu_model.h"
#include "main/win/main_window.h"

namespace tallowmere {

// Builds the menu for the current state, tracks it at the pointer and carries
// out the chosen command.
void show_context_menu(MainWindow& w);

// The state the menu shows: copied from the capture status, the audio record
// and SharedState, with the video devices and audio endpoints listed afresh
// (needs COM and Media Foundation started on the thread).
MenuSnapshot take_menu_snapshot(MainWindow& w);

// The popup menu (with its submenus) for a tree, not tracked; the caller
// destroys it. nullptr when the top-level menu cannot be created. A submenu
// that cannot be created is left out.
HMENU create_context_menu(const std::vector<MenuItem>& tree);

// Asks for the card's own name with the naming dialog; OK stores it in the
// card's profile (an empty name removes it), clears the title cache, marks
// the settings dirty and runs the tick so the title shows it at once.
void name_card(MainWindow& w, std::string_view windows_name, std::string_view link);

// Carries out a chosen command on the window thread.
void run_menu_command(MainWindow& w, const MenuCommand& command);

}  // namespace tallowmere
