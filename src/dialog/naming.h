// The card-naming dialog as plain rules: its texts, its layout at a DPI,
// where it sits over the main window, and what becomes of the typed name.
// The window itself is dialog/win/naming_dialog.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere {

// Control ids: the name field, and the standard OK/Cancel ids (IDOK, IDCANCEL).
inline constexpr int kNameFieldId = 100;
inline constexpr int kOkId = 1;
inline constexpr int kCancelId = 2;

// The stored name keeps at most this many Unicode scalar values.
inline constexpr std::size_t kMaxCardNameLength = 60;

struct DialogBox {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const DialogBox&, const DialogBox&) = default;
};

// Client size and the four controls, in physical pixels at one DPI.
struct NamingLayout {
    std::int32_t client_width = 0;
    std::int32_t client_height = 0;
    DialogBox prompt, name_field, ok, cancel;
    friend bool operator==(const NamingLayout&, const NamingLayout&) = default;
};

// The DPI the dialog lays itself out for: the main window's, with anything
// below 97 (including a failed query, 0) counting as 96.
std::uint32_t naming_dpi(std::uint32_t window_dpi) noexcept;

// units × dpi ÷ 96 with integer division (units of 1/96 inch to pixels).
std::int32_t scale_units(std::int32_t units, std::uint32_t dpi) noexcept;

// The layout table scaled to `dpi`: client 440 × 132, prompt (14, 12, 412,
// 36), name field (14, 52, 412, 26), OK (232, 92, 94, 28), Cancel (332, 92,
// 94, 28) units.
NamingLayout naming_layout(std::uint32_t dpi) noexcept;

struct DialogOrigin {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const DialogOrigin&, const DialogOrigin&) = default;
};

// Centred horizontally over the main window's rectangle and in its upper
// third: x = left + (width − w) ÷ 2, y = top + (height − h) ÷ 3.
DialogOrigin naming_origin(std::int32_t main_left, std::int32_t main_top, std::int32_t main_width,
                           std::int32_t main_height, std::int32_t width, std::int32_t height) noexcept;

// The name to store from what was typed (UTF-8): leading and trailing
// Unicode white space removed, then at most the first 60 scalar values.
// Empty means "no name of the user's own".
std::string clean_card_name(std::string_view typed);

// "Eigener Name für „{}“ (leer lassen = Name von Windows):" with the name.
std::string naming_prompt(std::string_view windows_name);
// "Name für die Karte" / "Name for the card".
std::string_view naming_title();
// "Abbrechen" / "Cancel"; the OK button reads "OK" in both languages.
std::string_view naming_cancel_text();

}  // namespace tallowmere
