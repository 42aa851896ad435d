#include "main/menu_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "base/text.h"
#include "capture/media_type.h"
#include "main/input_rules.h"

namespace tallowmere {
namespace {

using Kind = MenuItem::Kind;

// Rates closer than this are one entry of the Format list.
constexpr double kSameRate = 0.01;
// A pinned mode marks the entry whose rate is this close (the capture side
// matches a saved mode with the same tolerance).
constexpr double kPinnedRate = 0.05;

MenuItem command(std::uint32_t id, std::string text) {
    MenuItem m;
    m.id = id;
    m.text = std::move(text);
    return m;
}

MenuItem check(std::uint32_t id, std::string text, bool on) {
    MenuItem m = command(id, std::move(text));
    m.mark = MenuMark::Check;
    m.marked = on;
    return m;
}

MenuItem radio(std::uint32_t id, std::string text, bool on) {
    MenuItem m = command(id, std::move(text));
    m.mark = MenuMark::Radio;
    m.marked = on;
    return m;
}

MenuItem grayed_text(std::string text) {
    MenuItem m = command(menu_id::None, std::move(text));
    m.grayed = true;
    return m;
}

MenuItem separator() {
    MenuItem m;
    m.kind = Kind::Separator;
    return m;
}

MenuItem submenu(std::string text, std::vector<MenuItem> items, bool grayed = false) {
    MenuItem m;
    m.kind = Kind::Submenu;
    m.text = std::move(text);
    m.items = std::move(items);
    m.grayed = grayed;
    return m;
}

std::string str(std::string_view s) { return std::string(s); }

std::string automatic() { return str(tr("Automatisch", "Automatic")); }

std::string automatic_with(std::string_view value) {
    return fill(tr("Automatisch ({})", "Automatic ({})"), {value});
}

std::uint32_t id_at(std::uint32_t first, std::size_t index) { return first + static_cast<std::uint32_t>(index); }

// Radio marks: at most one per group, the first whose condition holds.
template <class Pred>
void mark_first(std::vector<MenuItem>& items, std::size_t from, Pred holds) {
    for (std::size_t i = from; i < items.size(); ++i) {
        if (items[i].mark == MenuMark::Radio && holds(items[i])) {
            items[i].marked = true;
            return;
        }
    }
}

std::vector<MenuItem> volume_items(float volume) {
    std::vector<MenuItem> items;
    const int current = volume_percent(volume);
    for (std::size_t i = 0; i < std::size(kMenuVolumes); ++i) {
        const int pc = volume_percent(kMenuVolumes[i]);
        items.push_back(radio(id_at(menu_id::VolumeFirst, i), fill("{} %", {std::to_string(pc)}), pc == current));
    }
    return items;
}

std::vector<MenuItem> source_items(const MenuSnapshot& snap, const Settings& s) {
    using K = AudioSourceChoice::Kind;
    const bool is_auto = s.audio_source.kind == K::Auto;
    std::vector<MenuItem> items;
    items.push_back(radio(menu_id::SourceAuto,
                          is_auto && snap.found_source ? automatic_with(snap.found_source->name) : automatic(),
                          is_auto));
    items.push_back(radio(menu_id::SourceOff, str(tr("Kein Ton", "No sound")), s.audio_source.kind == K::Off));
    items.push_back(separator());
    const std::size_t n = std::min(snap.sources.size(), kMaxMenuSources);
    const std::size_t first = items.size();
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(radio(id_at(menu_id::SourceFirst, i), snap.sources[i].name, false));
    if (s.audio_source.kind == K::Id)
        mark_first(items, first, [&](const MenuItem& m) {
            return snap.sources[m.id - menu_id::SourceFirst].id == s.audio_source.id;
        });
    return items;
}

std::vector<MenuItem> output_items(const MenuSnapshot& snap, const Settings& s) {
    std::vector<MenuItem> items;
    items.push_back(radio(menu_id::OutputDefault, str(tr("Standardgerät von Windows", "Windows default device")),
                          !s.audio_output.has_value()));
    items.push_back(separator());
    const std::size_t n = std::min(snap.outputs.size(), kMaxMenuOutputs);
    const std::size_t first = items.size();
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(radio(id_at(menu_id::OutputFirst, i), snap.outputs[i].name, false));
    if (s.audio_output)
        mark_first(items, first,
                   [&](const MenuItem& m) { return snap.outputs[m.id - menu_id::OutputFirst].id == *s.audio_output; });
    return items;
}

std::vector<MenuItem> video_items(const MenuSnapshot& snap, const Settings& s, bool has_device) {
    std::vector<MenuItem> items;
    const bool is_auto = !s.device.has_value();
    items.push_back(radio(menu_id::VideoAuto,
                          is_auto && snap.open_device
                              ? automatic_with(display_name(s, snap.open_device->link, snap.open_device->name))
                              : automatic(),
                          is_auto));
    items.push_back(separator());
    const std::size_t n = std::min(snap.devices.size(), kMaxMenuVideoDevices);
    const std::size_t first = items.size();
    for (std::size_t i = 0; i < n; ++i) {
        const VideoDevice& d = snap.devices[i];
        items.push_back(radio(id_at(menu_id::VideoFirst, i), display_name(s, d.link, d.name), false));
    }
    if (n == 0) items.push_back(grayed_text(str(tr("Keine Geräte gefunden", "No devices found"))));
    // The pin keeps the letter case the device was listed in; the device may
    // report its link in another case later.
    if (s.device)
        mark_first(items, first,
                   [&](const MenuItem& m) { return links_equal(snap.devices[m.id - menu_id::VideoFirst].link, *s.device); });
    items.push_back(separator());
    MenuItem name = command(menu_id::NameCard, str(tr("Dieser Karte einen Namen geben …", "Name this card …")));
    name.grayed = !has_device;
    items.push_back(std::move(name));
    return items;
}

bool pins(const ModeChoice& pinned, const NativeType& entry) {
    return pinned.width == entry.width && pinned.height == entry.height &&
           std::fabs(pinned.fps - entry.frame_rate()) < kPinnedRate && pinned.format == subtype_name(entry.subtype);
}

std::vector<MenuItem> format_items(const MenuSnapshot& snap, const DeviceSettings& profile,
                                   const std::vector<NativeType>& modes) {
    std::vector<MenuItem> items;
    items.push_back(radio(menu_id::ModeAuto,
                          !profile.mode && snap.in_use ? automatic_with(mode_label(*snap.in_use)) : automatic(),
                          !profile.mode));
    if (!modes.empty()) items.push_back(separator());
    const std::size_t first = items.size();
    for (std::size_t i = 0; i < modes.size(); ++i)
        items.push_back(radio(id_at(menu_id::ModeFirst, i), mode_label(modes[i]), false));
    if (profile.mode)
        mark_first(items, first, [&](const MenuItem& m) { return pins(*profile.mode, modes[m.id - menu_id::ModeFirst]); });
    return items;
}

// A radio group of choices whose value is id − base.
void choice_group(std::vector<MenuItem>& items, std::uint32_t base, std::uint8_t current,
                  std::initializer_list<std::string> texts) {
    std::uint32_t v = 0;
    for (const std::string& t : texts) {
        items.push_back(radio(base + v, t, v == current));
        ++v;
    }
}

std::string_view matrix_text(Matrix m) {
    switch (m) {
    case Matrix::Bt601: return "BT.601";
    case Matrix::Bt709: return "BT.709";
    case Matrix::Bt2020: return "BT.2020";
    case Matrix::Auto: break;
    }
    return "–";
}

std::string_view transfer_text(Transfer t) {
    switch (t) {
    case Transfer::Pq: return "HDR10";
    case Transfer::Hlg: return "HLG";
    default: return "SDR";
    }
}

std::vector<MenuItem> aspect_items(std::uint8_t aspect) {
    std::vector<MenuItem> items;
    choice_group(items, menu_id::AspectBase, aspect,
                 {automatic(), "16:9", str(tr("4:3 (ältere Konsolen)", "4:3 (older consoles)")), "21:9",
                  str(tr("Aufs Fenster ziehen", "Stretch to window")),
                  str(tr("Fenster füllen (Ränder abschneiden)", "Fill window (crop edges)"))});
    return items;
}

std::vector<MenuItem> colour_items(const MenuSnapshot& snap) {
    const auto& c = snap.colour;
    std::vector<MenuItem> items;
    choice_group(items, menu_id::MatrixBase, snap.options.matrix,
                 {automatic_with(c ? matrix_text(c->matrix) : "–"),
                  str(tr("BT.601 (SD, ältere Geräte)", "BT.601 (SD, older devices)")),
                  str(tr("BT.709 (HD – fast immer richtig)", "BT.709 (HD – almost always right)")),
                  "BT.2020 (4K, HDR)"});
    items.push_back(separator());
    choice_group(items, menu_id::RangeBase, snap.options.range,
                 {automatic_with(c ? (c->full_range ? "0–255" : "16–235") : "–"),
                  str(tr("Begrenzter Bereich (16–235, üblich)", "Limited range (16–235, usual)")),
                  str(tr("Voller Bereich (0–255, PC-Ausgabe)", "Full range (0–255, PC output)"))});
    items.push_back(separator());
    items.push_back(grayed_text(str(tr("Tipp: Schwarz wirkt grau oder Farben blass → Bereich umstellen",
                                       "Tip: black looks grey or colours washed out → switch the range"))));
    return items;
}

std::vector<MenuItem> hdr_items(const MenuSnapshot& snap) {
    std::vector<MenuItem> items;
    choice_group(items, menu_id::HdrBase, snap.options.hdr,
                 {automatic_with(snap.colour ? transfer_text(snap.colour->hdr) : "–"),
                  str(tr("Aus (normales Bild)", "Off (normal picture)")), "HDR10 (PQ)", "HLG"});
    return items;
}

std::vector<MenuItem> deinterlace_items(std::uint8_t current) {
    std::vector<MenuItem> items;
    choice_group(items, menu_id::DeinterlaceBase, current,
                 {automatic(), str(tr("Nicht auflösen", "Don’t deinterlace")),
                  str(tr("Auflösen, oberes zuerst", "Deinterlace, top first")),
                  str(tr("Auflösen, unteres zuerst", "Deinterlace, bottom first"))});
    return items;
}

std::vector<MenuItem> picture_items(const MenuSnapshot& snap, bool has_device) {
    const bool no_device = !has_device;
    std::vector<MenuItem> items;
    items.push_back(radio(menu_id::Smooth, str(tr("Weich (Filme, moderne Spiele)", "Smooth (films, modern games)")),
                          !snap.options.sharp));
    items.push_back(radio(menu_id::Sharp, str(tr("Scharfe Pixel (Retro-Konsolen)", "Sharp pixels (retro consoles)")),
                          snap.options.sharp));
    items.push_back(separator());

    std::vector<MenuItem> aspect = aspect_items(snap.options.aspect);
    std::string marked = automatic();
    for (const MenuItem& m : aspect)
        if (m.marked) marked = m.text;
    items.push_back(submenu(fill("{} ({})", {tr("Seitenverhältnis", "Aspect ratio"), marked}),
                            std::move(aspect), no_device));
    items.push_back(submenu(str(tr("Farben", "Colours")), colour_items(snap), no_device));
    items.push_back(submenu("HDR", hdr_items(snap), no_device));
    items.push_back(submenu(str(tr("Halbbilder (1080i, 480i, 576i)", "Interlaced (1080i, 480i, 576i)")),
                            deinterlace_items(snap.options.deinterlace), no_device));
    return items;
}

// The sound part's per-device radio group, at the top level: the first
// item names what the group is about.
void audio_channel_items(std::vector<MenuItem>& top, AudioChannelsChoice current, bool has_device) {
    const std::size_t first = top.size();
    choice_group(top, menu_id::AudioChannelsBase, static_cast<std::uint8_t>(current),
                 {str(tr("Tonkanäle: wie geliefert", "Sound channels: as delivered")),
                  str(tr("Linker Kanal auf beiden Seiten", "Left channel on both sides")), "Mono"});
    for (std::size_t i = first; i < top.size(); ++i) top[i].grayed = !has_device;
}

std::vector<MenuItem> window_size_items() {
    return {command(menu_id::HalfSize, str(tr("Halbe Größe (50 %)", "Half size (50 %)"))),
            command(menu_id::OriginalSize, str(tr("Originalgröße (100 %)", "Original size (100 %)"))),
            command(menu_id::DoubleSize, str(tr("Doppelte Größe (200 %)", "Double size (200 %)"))), separator(),
            command(menu_id::RemoveBlackBars, str(tr("Schwarze Ränder entfernen", "Remove black bars")))};
}

// The list entry of an id in [first, first + count), if any.
std::optional<std::size_t> index_in(std::uint32_t id, std::uint32_t first, std::size_t count) {
    if (id < first || id - first >= count) return std::nullopt;
    return id - first;
}

}  // namespace

std::uint8_t picture_choice_count(PictureMember m) noexcept {
    switch (m) {
    case PictureMember::Aspect: return 6;
    case PictureMember::Matrix: return 4;
    case PictureMember::Range: return 3;
    case PictureMember::Hdr: return 4;
    case PictureMember::Deinterlace: return 4;
    }
    return 0;
}

std::vector<NativeType> menu_modes(const std::vector<NativeType>& offered) {
    std::vector<NativeType> list;
    for (const NativeType& t : offered) {
        const double rate = t.frame_rate();
        const auto same = std::find_if(list.begin(), list.end(), [&](const NativeType& e) {
            return e.width == t.width && e.height == t.height && std::fabs(e.frame_rate() - rate) < kSameRate;
        });
        if (same == list.end())
            list.push_back(t);
        else if (subtype_weight(t) > subtype_weight(*same))
            *same = t;
    }
    std::stable_sort(list.begin(), list.end(), [](const NativeType& a, const NativeType& b) {
        const std::uint64_t pa = std::uint64_t{a.width} * a.height;
        const std::uint64_t pb = std::uint64_t{b.width} * b.height;
        if (pa != pb) return pa > pb;
        return a.frame_rate() > b.frame_rate();
    });
    if (list.size() > kMaxMenuModes) list.resize(kMaxMenuModes);
    return list;
}

std::string mode_label(const NativeType& type) {
    const double rate = type.frame_rate();
    const double whole = std::round(rate);
    const std::string hz = std::fabs(rate - whole) < kSameRate ? number_text(whole, 0) : number_text(rate, 2);
    return fill("{} × {}  ·  {} Hz  ·  {}{}", {std::to_string(type.width), std::to_string(type.height), hz,
                                               subtype_name(type.subtype), type.hdr ? " HDR" : ""});
}

ModeChoice mode_choice_of(const NativeType& type) {
    return ModeChoice{type.width, type.height, type.frame_rate(), subtype_name(type.subtype)};
}

std::vector<MenuItem> build_menu_tree(const MenuSnapshot& snap, const Settings& s) {
    const bool has_device = snap.device_key.has_value();
    const DeviceSettings profile = has_device ? profile_for(s, *snap.device_key) : DeviceSettings{};
    const std::vector<NativeType> modes = menu_modes(snap.offered);

    std::vector<MenuItem> top;
    top.push_back(check(menu_id::FullScreen, str(tr("Vollbild\tDoppelklick, F11", "Full screen\tDouble-click, F11")),
                        snap.options.fullscreen));
    top.push_back(check(menu_id::Topmost, str(tr("Immer im Vordergrund\tT", "Always on top\tT")), s.topmost));
    top.push_back(check(menu_id::Frame, str(tr("Ohne Fensterrahmen\tB", "Without window frame\tB")), s.borderless));
    top.push_back(separator());
    top.push_back(check(menu_id::Sound, str(tr("Ton\tM", "Sound\tM")), !snap.muted));
    top.push_back(submenu(fill("{} ({} %)",
                               {tr("Lautstärke", "Volume"), std::to_string(volume_percent(snap.volume))}),
                          volume_items(snap.volume)));
    top.push_back(submenu(str(tr("Tonquelle", "Sound source")), source_items(snap, s)));
    top.push_back(submenu(str(tr("Tonausgabe", "Sound output")), output_items(snap, s)));
    audio_channel_items(top, profile.audio_channels, has_device);
    top.push_back(separator());
    top.push_back(submenu(str(tr("Videoquelle", "Video source")), video_items(snap, s, has_device)));
    top.push_back(submenu("Format", format_items(snap, profile, modes), !has_device));
    top.push_back(submenu(str(tr("Bild", "Picture")), picture_items(snap, has_device)));
    top.push_back(submenu(str(tr("Fenstergröße", "Window size")), window_size_items(), !snap.in_use.has_value()));
    top.push_back(separator());
    top.push_back(command(menu_id::Screenshot, str(tr("Bildschirmfoto\tS", "Screenshot\tS"))));
    top.push_back(command(menu_id::ScreenshotFolder, str(tr("Ordner mit Bildschirmfotos öffnen", "Open screenshot folder"))));
    top.push_back(check(menu_id::Info, str(tr("Infos einblenden\tI", "Show info\tI")), snap.options.info));
    if (snap.tearing_supported)
        top.push_back(check(menu_id::Tearing,
                            str(tr("Vollbild ohne Warten auf den Monitor (noch schneller, kann reißen)",
                                   "Full screen without waiting for the monitor (even faster, may tear)")),
                            snap.options.tearing));
    top.push_back(separator());
    top.push_back(command(menu_id::Quit, str(tr("Beenden", "Quit"))));
    return top;
}

MenuCommand decode_menu_command(std::uint32_t id, const MenuSnapshot& snap) {
    namespace c = menu_command;
    switch (id) {
    case menu_id::FullScreen: return c::SetFullscreen{!snap.options.fullscreen};
    case menu_id::Topmost: return c::ToggleTopmost{};
    case menu_id::Frame: return c::ToggleFrame{};
    case menu_id::Sound: return c::ToggleSound{};
    case menu_id::Info: return c::ToggleInfo{};
    case menu_id::Smooth: return c::SetSharp{false};
    case menu_id::Sharp: return c::SetSharp{true};
    case menu_id::Tearing: return c::SetTearing{!snap.options.tearing};
    case menu_id::HalfSize: return c::SizePreset{0.5f};
    case menu_id::OriginalSize: return c::SizePreset{1.0f};
    case menu_id::DoubleSize: return c::SizePreset{2.0f};
    case menu_id::RemoveBlackBars: return c::RemoveBlackBars{};
    case menu_id::Screenshot: return c::Screenshot{};
    case menu_id::ScreenshotFolder: return c::OpenScreenshotFolder{};
    case menu_id::Quit: return c::Quit{};
    case menu_id::NameCard:
        if (!snap.open_device) return std::monostate{};
        return c::NameCard{*snap.open_device};
    case menu_id::VideoAuto: return c::SetVideoDevice{std::nullopt};
    case menu_id::ModeAuto: return c::SetMode{std::nullopt};
    case menu_id::OutputDefault: return c::SetSoundOutput{std::nullopt};
    default: break;
    }

    const std::string card = snap.open_device ? snap.open_device->name : std::string();
    if (id == menu_id::SourceAuto) return c::SetSoundSource{{AudioSourceChoice::Kind::Auto, {}}, card};
    if (id == menu_id::SourceOff) return c::SetSoundSource{{AudioSourceChoice::Kind::Off, {}}, card};

    if (auto i = index_in(id, menu_id::VolumeFirst, std::size(kMenuVolumes))) return c::SetVolume{kMenuVolumes[*i]};
    if (auto i = index_in(id, menu_id::VideoFirst, std::min(snap.devices.size(), kMaxMenuVideoDevices)))
        return c::SetVideoDevice{snap.devices[*i].link};
    if (auto i = index_in(id, menu_id::SourceFirst, std::min(snap.sources.size(), kMaxMenuSources)))
        return c::SetSoundSource{{AudioSourceChoice::Kind::Id, snap.sources[*i].id}, card};
    if (auto i = index_in(id, menu_id::OutputFirst, std::min(snap.outputs.size(), kMaxMenuOutputs)))
        return c::SetSoundOutput{snap.outputs[*i].id};

    struct Range {
        std::uint32_t base;
        PictureMember member;
    };
    constexpr Range kPicture[] = {
        {menu_id::AspectBase, PictureMember::Aspect}, {menu_id::MatrixBase, PictureMember::Matrix},
        {menu_id::RangeBase, PictureMember::Range},   {menu_id::HdrBase, PictureMember::Hdr},
        {menu_id::DeinterlaceBase, PictureMember::Deinterlace},
    };
    for (const Range& r : kPicture)
        if (auto i = index_in(id, r.base, picture_choice_count(r.member)))
            return c::SetPicture{r.member, static_cast<std::uint8_t>(*i)};
    if (auto i = index_in(id, menu_id::AudioChannelsBase, choice_texts(AudioChannelsChoice{}).size()))
        return c::SetAudioChannels{static_cast<AudioChannelsChoice>(*i)};

    if (id >= menu_id::ModeFirst && id - menu_id::ModeFirst < kMaxMenuModes) {
        const std::vector<NativeType> modes = menu_modes(snap.offered);
        if (auto i = index_in(id, menu_id::ModeFirst, modes.size())) return c::SetMode{mode_choice_of(modes[*i])};
    }
    return std::monostate{};
}

void apply_picture_choice(DeviceSettings& p, const menu_command::SetPicture& c) {
    // A value outside its enumeration would be written into the settings
    // file as nothing the reader accepts; such a choice changes nothing.
    if (c.value >= picture_choice_count(c.member)) return;
    switch (c.member) {
    case PictureMember::Aspect: p.aspect = static_cast<AspectChoice>(c.value); break;
    case PictureMember::Matrix: p.matrix = static_cast<Matrix>(c.value); break;
    case PictureMember::Range: p.range = static_cast<RangeChoice>(c.value); break;
    case PictureMember::Hdr: p.hdr = static_cast<Transfer>(c.value); break;
    case PictureMember::Deinterlace: p.deinterlace = static_cast<DeinterlaceChoice>(c.value); break;
    }
}

}  // namespace tallowmere
