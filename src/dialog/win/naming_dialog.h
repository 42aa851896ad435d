// The card-naming dialog: a small modal popup of class "EingabeFenster"
// with a prompt, a name field and OK/Cancel, run by a message loop of its
// own. Not built from a dialog template.
//
// Thread: main (window) thread only. While it runs, the main window is
// disabled but its other messages (paint, timer tick, worker messages) are
// still dispatched by the dialog's loop.
#pragma once

#include <string_view>

#include "main/win/main_window.h"

namespace tallowmere {

inline constexpr wchar_t kNamingDialogClass[] = L"EingabeFenster";

// Asks for a name of the user's own for the card (`windows_name`, `link`),
// preset with the profile's current name. OK stores the trimmed name (or
// removes it when empty), clears the title cache, marks the settings dirty
// and runs the tick so the title shows it at once. Cancel, Escape and the
// close box change nothing. A WM_QUIT taken by the dialog's loop closes the
// dialog as cancelled and is posted again, so the program's loop still ends.
void run_naming_dialog(MainWindow& w, std::string_view windows_name, std::string_view link);

}  // namespace tallowmere
