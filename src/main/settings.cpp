#include "main/settings.h"

#include "base/unicode.h"

namespace tallowmere {
namespace {

// A value cast from a number that is not a member reads as "auto" rather
// than running off the table.
template <class E, std::size_t N>
std::string_view text_of(E v, const std::string_view (&texts)[N]) {
    const auto k = static_cast<std::size_t>(v);
    return k < N ? texts[k] : texts[0];
}

}  // namespace

std::string_view to_text(Matrix v) {
    static constexpr std::string_view t[] = {"auto", "bt601", "bt709", "bt2020"};
    return text_of(v, t);
}
std::string_view to_text(RangeChoice v) {
    static constexpr std::string_view t[] = {"auto", "limited", "full"};
    return text_of(v, t);
}
std::string_view to_text(Transfer v) {
    static constexpr std::string_view t[] = {"auto", "sdr", "pq", "hlg"};
    return text_of(v, t);
}
std::string_view to_text(DeinterlaceChoice v) {
    static constexpr std::string_view t[] = {"auto", "off", "top", "bottom"};
    return text_of(v, t);
}
std::string_view to_text(AspectChoice v) {
    static constexpr std::string_view t[] = {"auto", "wide", "classic", "ultrawide", "stretch", "fill"};
    return text_of(v, t);
}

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
