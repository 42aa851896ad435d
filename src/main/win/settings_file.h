// The settings file on disk: where it is, reading it once, writing it
// through "einstellungen.json.neu" and a replacing rename. Window thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "main/settings.h"

namespace tallowmere {

// %LOCALAPPDATA%\Tallowmere\einstellungen.json; absent without LOCALAPPDATA.
std::optional<std::wstring> settings_path();
// Never fails: any problem gives the defaults.
Settings load_settings();

enum class SaveResult : std::uint8_t {
    Saved,   // the file holds the new text
    Failed,  // given up: the old file is as it was (the new text may be in the .neu file)
    Busy,    // skipped: another copy of the program holds the .neu file, in the middle of its own save
};

// Writes the file. Only Busy is worth another try, moments later; nothing is
// shown to the user either way. A file there that gives the defaults is kept
// as "einstellungen.json.defekt" before it is replaced; when that fails, it
// is not replaced (Failed).
SaveResult save_settings(const Settings& s);

}  // namespace tallowmere
