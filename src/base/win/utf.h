// UTF-16 <-> UTF-8 at the Windows edge.
//
// Thread: any; pure functions on their arguments, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowmere {

// nullopt when the UTF-16 text is not valid (an unpaired surrogate).
std::optional<std::string> utf8_strict(std::wstring_view w);
// Unpaired surrogates become U+FFFD.
std::string utf8_lossy(std::wstring_view w);
// Invalid UTF-8 bytes become U+FFFD.
std::wstring to_wide(std::string_view s);

}  // namespace tallowmere
