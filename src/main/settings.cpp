#include "main/settings.h"

#include "base/unicode.h"

namespace tallowmere {

DeviceSettings profile_for(const Settings& s, std::string_view link) {
    const auto it = s.devices.find(profile_key(link));
    return it == s.devices.end() ? DeviceSettings{} : it->second;
}

void store_profile(Settings& s, std::string_view link, const DeviceSettings& p) {
    std::string key = profile_key(link);
    if (p.is_default())
        s.devices.erase(key);
    else
        s.devices[std::move(key)] = p;
}

std::string display_name(const Settings& s, std::string_view link, std::string_view windows_name) {
    const DeviceSettings p = profile_for(s, link);
    if (p.name) {
        const std::string_view own = trim_unicode(*p.name);
        if (!own.empty()) {
            std::string out(own);
            out += " (";
            out += windows_name;
            out += ')';
            return out;
        }
    }
    return std::string(windows_name);
}

std::map<std::string, ModeChoice> mode_map(const Settings& s) {
    std::map<std::string, ModeChoice> m;
    for (const auto& [key, p] : s.devices)
        if (p.mode) m.emplace(key, *p.mode);
    return m;
}

}  // namespace tallowmere
