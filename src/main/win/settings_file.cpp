// PLACEHOLDER (to be replaced by the real settings file I/O).
#include "main/win/settings_file.h"

namespace tallowmere {

std::optional<std::wstring> settings_path() { return std::nullopt; }
Settings load_settings() { return {}; }
void save_settings(const Settings&) {}

}  // namespace tallowmere
