// The settings file's text: rendering a Settings into the exact file layout
// and reading it back with the file's rules. Portable; the Windows side
// (main/win/settings_file.h) only moves the bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "main/json.h"  // shortest_text, the file's number form
#include "main/settings.h"

namespace tallowmere {

// The whole file: two-space indentation, members in declaration order,
// devices in ascending byte order of their keys, null for absent values, no
// line feed after the closing brace. A profile's audio_channels is the one
// member left out at its default (as delivered).
std::string render_settings(const Settings& s);

// nullopt when the text breaks any reading rule (not UTF-8, not exactly one
// JSON value, wrong types, unknown choice texts, a duplicated key, a mode
// without all four members ...). The caller then uses the defaults.
std::optional<Settings> parse_settings(std::string_view text);

}  // namespace tallowmere
