// The card-naming dialog: a small modal popup of class "EingabeFenster"
// with a prompt, a name field and OK/Cancel, run by a message loop of its
// own. Not built from a dialog template.
//
// Thread: main (window) thread only. While it runs, the main window is
// disabled but its other messages (paint, timer tick, worker messages) are
// still dispatched by the dialog's loop.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tallowmere {

inline constexpr wchar_t kNamingDialogClass[] = L"EingabeFenster";

// Asks for a name of the user's own for the card `windows_name`, preset
// with `current_name`, centred on `owner` (disabled while the dialog runs;
// `dark_title` matches its title bar). OK returns the trimmed name, empty
// when the user cleared it; Cancel, Escape and the close box return nothing.
// A WM_QUIT taken by the dialog's loop closes the dialog as cancelled and is
// posted again, so the program's loop still ends.
std::optional<std::string> run_naming_dialog(HWND owner, bool dark_title, std::string_view windows_name,
                                             std::string_view current_name);

}  // namespace tallowmere
