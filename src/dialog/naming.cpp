#include "dialog/naming.h"

#include "base/text.h"
#include "base/unicode.h"

namespace tallowmere {
namespace {

constexpr std::uint32_t kBaseDpi = 96;

}  // namespace

std::uint32_t naming_dpi(std::uint32_t window_dpi) noexcept { return window_dpi < 97 ? kBaseDpi : window_dpi; }

std::int32_t scale_units(std::int32_t units, std::uint32_t dpi) noexcept {
    // 64-bit product: a DPI in the millions must not wrap.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(units) * static_cast<std::int64_t>(dpi) /
                                     static_cast<std::int64_t>(kBaseDpi));
}

NamingLayout naming_layout(std::uint32_t dpi) noexcept {
    auto box = [dpi](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        return DialogBox{scale_units(x, dpi), scale_units(y, dpi), scale_units(w, dpi), scale_units(h, dpi)};
    };
    NamingLayout l;
    l.client_width = scale_units(440, dpi);
    l.client_height = scale_units(132, dpi);
    l.prompt = box(14, 12, 412, 36);
    l.name_field = box(14, 52, 412, 26);
    l.ok = box(232, 92, 94, 28);
    l.cancel = box(332, 92, 94, 28);
    return l;
}

DialogOrigin naming_origin(std::int32_t main_left, std::int32_t main_top, std::int32_t main_width,
                           std::int32_t main_height, std::int32_t width, std::int32_t height) noexcept {
    // 64-bit in between: screen coordinates near the 32-bit limits must not wrap.
    const std::int64_t x = std::int64_t{main_left} + (std::int64_t{main_width} - width) / 2;
    const std::int64_t y = std::int64_t{main_top} + (std::int64_t{main_height} - height) / 3;
    return DialogOrigin{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

std::string clean_card_name(std::string_view typed) {
    const std::string_view trimmed = trim_unicode(typed);
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < trimmed.size() && count < kMaxCardNameLength) {
        next_scalar(trimmed, i);
        ++count;
    }
    // Trimmed first, then cut: a cut right after an inner blank keeps that
    // blank; display_name trims again when it shows the name.
    return std::string(trimmed.substr(0, i));
}

std::string naming_prompt(std::string_view windows_name) {
    return fill(tr("Eigener Name für „{}“ (leer lassen = Name von Windows):",
                   "Your own name for “{}” (leave empty = Windows name):"),
                {windows_name});
}

std::string_view naming_title() { return tr("Name für die Karte", "Name for the card"); }

std::string_view naming_cancel_text() { return tr("Abbrechen", "Cancel"); }

}  // namespace tallowmere
