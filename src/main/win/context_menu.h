// The right-click context menu of the main window.
//
// Thread: main thread (called from the window procedure). It runs the menu's
// own modal loop and applies the chosen command to MainWindow.
#pragma once

#include "main/win/main_window.h"

namespace tallowmere {

// Builds the menu for the current state, tracks it at the pointer and carries
// out the chosen command.
void show_context_menu(MainWindow& w);

}  // namespace tallowmere
