// The settings file on disk: where it is, reading it once, writing it
// through "einstellungen.json.neu" and a replacing rename. Window thread only.
#pragma once

#include <optional>
#include <string>

#include "main/settings.h"

namespace tallowmere {

// %LOCALAPPDATA%\Tallowmere\einstellungen.json; absent without LOCALAPPDATA.
std::optional<std::wstring> settings_path();
// Never fails: any problem gives the defaults.
Settings load_settings();
// Never reports: a failed save leaves the old file as it was.
void save_settings(const Settings& s);

}  // namespace tallowmere
