/*
 * Maps the choice enums to their text spellings and reads and writes the per-device profiles held
 * in Settings. Lookup and storing both turn the link into a key with profile_key, so they meet at
 * the same entry. A default profile is not stored and a missing one reads as default, which makes
 * the two states equivalent to callers.
 */
#include "main/settings.h"

#include "base/unicode.h"

namespace tallowmere {
// The unnamed argument only selects the overload by type; its value is ignored. The table must
// stay static, because the returned span refers to it after the call.
std::span<const ChoiceText<Matrix>> choice_texts(Matrix) {
    static constexpr ChoiceText<Matrix> t[] = {
        {Matrix::Auto, "auto"}, {Matrix::Bt601, "bt601"}, {Matrix::Bt709, "bt709"}, {Matrix::Bt2020, "bt2020"}};
    return t;
}
std::span<const ChoiceText<RangeChoice>> choice_texts(RangeChoice) {
    static constexpr ChoiceText<RangeChoice> t[] = {
        {RangeChoice::Auto, "auto"}, {RangeChoice::Limited, "limited"}, {RangeChoice::Full, "full"}};
    return t;
}
std::span<const ChoiceText<Transfer>> choice_texts(Transfer) {
    static constexpr ChoiceText<Transfer> t[] = {
        {Transfer::Auto, "auto"}, {Transfer::Sdr, "sdr"}, {Transfer::Pq, "pq"}, {Transfer::Hlg, "hlg"}};
    return t;
}
std::span<const ChoiceText<DeinterlaceChoice>> choice_texts(DeinterlaceChoice) {
    static constexpr ChoiceText<DeinterlaceChoice> t[] = {{DeinterlaceChoice::Auto, "auto"},
                                                          {DeinterlaceChoice::Off, "off"},
                                                          {DeinterlaceChoice::Top, "top"},
                                                          {DeinterlaceChoice::Bottom, "bottom"}};
    return t;
}
std::span<const ChoiceText<AspectChoice>> choice_texts(AspectChoice) {
    static constexpr ChoiceText<AspectChoice> t[] = {
        {AspectChoice::Auto, "auto"},           {AspectChoice::Wide, "wide"},       {AspectChoice::Classic, "classic"},
        {AspectChoice::Ultrawide, "ultrawide"}, {AspectChoice::Stretch, "stretch"}, {AspectChoice::Fill, "fill"}};
    return t;
}
std::span<const ChoiceText<AudioChannelsChoice>> choice_texts(AudioChannelsChoice) {
    static constexpr ChoiceText<AudioChannelsChoice> t[] = {{AudioChannelsChoice::AsDelivered, "as_delivered"},
                                                            {AudioChannelsChoice::Left, "left"},
                                                            {AudioChannelsChoice::Mono, "mono"}};
    return t;
}

// Returns a copy, so edits take effect only once passed to store_profile; find adds no entry for
// an unknown device.
DeviceSettings profile_for(const Settings& s, std::string_view link) {
    const auto it = s.devices.find(profile_key(link));
    return it == s.devices.end() ? DeviceSettings{} : it->second;
}

void store_profile(Settings& s, std::string_view link, const DeviceSettings& p) {
    std::string key = profile_key(link);
    // Resetting a device to defaults removes its entry; erasing a key that is absent does nothing.
    if (p.is_default())
        s.devices.erase(key);
    else
        s.devices[std::move(key)] = p;
}

std::string display_name(const Settings& s, std::string_view link, std::string_view windows_name) {
    const DeviceSettings p = profile_for(s, link);
    if (p.name) {
        // The local p keeps the text alive while own views it. A name of blanks alone falls
        // through to the Windows name; " Deck " with "USB Video" gives "Deck (USB Video)".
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
    // Devices without a pinned mode are left out, and keys are copied as stored, not as raw links.
    for (const auto& [key, p] : s.devices)
        if (p.mode) m.emplace(key, *p.mode);
    return m;
}

}  // namespace tallowmere
