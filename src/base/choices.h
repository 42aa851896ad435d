// The user's choices that the subsystems read (capture pins modes by
// profile key, render applies the picture choices, audio follows the source
// and channel choices), and the one table of each choice enumeration. The
// settings model (main/settings.h) stores them; these types live below every
// subsystem so that none of them reaches up into main.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/text.h"

namespace tallowmere {

// YCbCr matrix. Auto is only ever a user override; a signal always carries a
// concrete value.
enum class Matrix : std::uint8_t { Auto = 0, Bt601 = 1, Bt709 = 2, Bt2020 = 3 };

// Transfer function. Auto, like Matrix::Auto, only appears as an override.
enum class Transfer : std::uint8_t { Auto = 0, Sdr = 1, Pq = 2, Hlg = 3 };

enum class RangeChoice : std::uint8_t { Auto = 0, Limited = 1, Full = 2 };
enum class DeinterlaceChoice : std::uint8_t { Auto = 0, Off = 1, Top = 2, Bottom = 3 };
enum class AspectChoice : std::uint8_t { Auto = 0, Wide = 1, Classic = 2, Ultrawide = 3, Stretch = 4, Fill = 5 };
// Which of the card's channels each speaker plays: each its own (as the card
// delivers them), the left one on every speaker (a console or camera that
// feeds one side only), or the average of all of them on every speaker. A
// card with one channel plays it on every speaker whatever the choice.
enum class AudioChannelsChoice : std::uint8_t { AsDelivered = 0, Left = 1, Mono = 2 };

// The scale pass's filter at 1:1 and when enlarging: bicubic, or sharp
// bilinear for the blocky pixels of old consoles.
enum class Scaling : std::uint8_t { Smooth = 0, Sharp = 1 };

// The number an enumerator stands for, where one is stored or compared (a
// menu id is its group's first id plus this).
template <class E>
requires std::is_enum_v<E>
constexpr std::underlying_type_t<E> to_number(E v) noexcept { return static_cast<std::underlying_type_t<E>>(v); }

// ---------------------------------------------------------------------------
// One table per choice enumeration: every value with its name in the probe
// report, its text in the settings file and its entry in the context menu.
// The file reader and writer, the menu and the diagnostic texts all read the
// table, so a new value, or a new choice, is one table to write.
//
// Rows are in the order of the values, starting at 0 with no gaps: the menu
// lists them in this order and gives each the id of its group's first id
// plus the value (tests/base/choices_test.cpp holds every table to that and
// to naming every enumerator).

struct MenuText {
    std::string_view de, en;
};

inline constexpr MenuText kMenuAutomatic{"Automatisch", "Automatic"};

template <class E>
struct ChoiceRow {
    E value;
    std::string_view diag;        // the enumerator's name, as the probe report writes it
    std::string_view file;        // the settings file's text
    MenuText menu;                // the context menu's entry
    std::string_view label = {};  // a signal's own value, short: the info panel, "Automatisch (BT.709)"
};

// How the settings file holds a choice: its file text as a JSON string, or,
// for a choice that was an on/off switch in the file, as the JSON literal
// false or true (the two rows' file texts).
enum class FileForm : std::uint8_t { String, Boolean };

// Specialised once per choice enumeration with `form` and `rows`.
template <class E>
struct ChoiceTable;

template <>
struct ChoiceTable<Matrix> {
    static constexpr FileForm form = FileForm::String;
    static constexpr ChoiceRow<Matrix> rows[] = {
        {Matrix::Auto, "Auto", "auto", kMenuAutomatic},
        {Matrix::Bt601, "Bt601", "bt601", {"BT.601 (SD, ältere Geräte)", "BT.601 (SD, older devices)"}, "BT.601"},
        {Matrix::Bt709, "Bt709", "bt709", {"BT.709 (HD – fast immer richtig)", "BT.709 (HD – almost always right)"}, "BT.709"},
        {Matrix::Bt2020, "Bt2020", "bt2020", {"BT.2020 (4K, HDR)", "BT.2020 (4K, HDR)"}, "BT.2020"},
    };
};

template <>
struct ChoiceTable<RangeChoice> {
    static constexpr FileForm form = FileForm::String;
    static constexpr ChoiceRow<RangeChoice> rows[] = {
        {RangeChoice::Auto, "Auto", "auto", kMenuAutomatic},
        {RangeChoice::Limited,
         "Limited",
         "limited",
         {"Begrenzter Bereich (16–235, üblich)", "Limited range (16–235, usual)"},
         "16–235"},
        {RangeChoice::Full, "Full", "full", {"Voller Bereich (0–255, PC-Ausgabe)", "Full range (0–255, PC output)"}, "0–255"},
    };
};

template <>
struct ChoiceTable<Transfer> {
    static constexpr FileForm form = FileForm::String;
    static constexpr ChoiceRow<Transfer> rows[] = {
        {Transfer::Auto, "Auto", "auto", kMenuAutomatic},
        {Transfer::Sdr, "Sdr", "sdr", {"Aus (normales Bild)", "Off (normal picture)"}, "SDR"},
        {Transfer::Pq, "Pq", "pq", {"HDR10 (PQ)", "HDR10 (PQ)"}, "HDR10"},
        {Transfer::Hlg, "Hlg", "hlg", {"HLG", "HLG"}, "HLG"},
    };
};

template <>
struct ChoiceTable<DeinterlaceChoice> {
    static constexpr FileForm form = FileForm::String;
    static constexpr ChoiceRow<DeinterlaceChoice> rows[] = {
        {DeinterlaceChoice::Auto, "Auto", "auto", kMenuAutomatic},
        {DeinterlaceChoice::Off, "Off", "off", {"Nicht auflösen", "Don’t deinterlace"}},
        {DeinterlaceChoice::Top, "Top", "top", {"Auflösen, oberes zuerst", "Deinterlace, top first"}},
        {DeinterlaceChoice::Bottom, "Bottom", "bottom", {"Auflösen, unteres zuerst", "Deinterlace, bottom first"}},
    };
};

template <>
struct ChoiceTable<AspectChoice> {
    static constexpr FileForm form = FileForm::String;
    static constexpr ChoiceRow<AspectChoice> rows[] = {
        {AspectChoice::Auto, "Auto", "auto", kMenuAutomatic},
        {AspectChoice::Wide, "Wide", "wide", {"16:9", "16:9"}},
        {AspectChoice::Classic, "Classic", "classic", {"4:3 (ältere Konsolen)", "4:3 (older consoles)"}},
        {AspectChoice::Ultrawide, "Ultrawide", "ultrawide", {"21:9", "21:9"}},
        {AspectChoice::Stretch, "Stretch", "stretch", {"Aufs Fenster ziehen", "Stretch to window"}},
        {AspectChoice::Fill, "Fill", "fill", {"Fenster füllen (Ränder abschneiden)", "Fill window (crop edges)"}},
    };
};

template <>
struct ChoiceTable<AudioChannelsChoice> {
    static constexpr FileForm form = FileForm::String;
    static constexpr ChoiceRow<AudioChannelsChoice> rows[] = {
        {AudioChannelsChoice::AsDelivered,
         "AsDelivered",
         "as_delivered",
         {"Tonkanäle: wie geliefert", "Sound channels: as delivered"}},
        {AudioChannelsChoice::Left, "Left", "left", {"Linker Kanal auf beiden Seiten", "Left channel on both sides"}},
        {AudioChannelsChoice::Mono, "Mono", "mono", {"Mono", "Mono"}},
    };
};

template <>
struct ChoiceTable<Scaling> {
    // The file has always kept this as the switch "sharp": false / true.
    static constexpr FileForm form = FileForm::Boolean;
    static constexpr ChoiceRow<Scaling> rows[] = {
        {Scaling::Smooth, "Smooth", "false", {"Weich (Filme, moderne Spiele)", "Smooth (films, modern games)"}},
        {Scaling::Sharp, "Sharp", "true", {"Scharfe Pixel (Retro-Konsolen)", "Sharp pixels (retro consoles)"}},
    };
};

template <class E>
concept ChoiceEnum = std::is_enum_v<E> && requires {
    { ChoiceTable<E>::form } -> std::convertible_to<FileForm>;
    {std::span<const ChoiceRow<E>>(ChoiceTable<E>::rows)};
};

template <ChoiceEnum E>
constexpr std::span<const ChoiceRow<E>> choice_rows() noexcept {
    return ChoiceTable<E>::rows;
}

// The row of a value; nullptr for a value no row holds, which only a number
// cast into the type can be.
template <ChoiceEnum E>
constexpr const ChoiceRow<E>* find_choice_row(E v) noexcept {
    for (const ChoiceRow<E>& r : choice_rows<E>())
        if (r.value == v) return &r;
    return nullptr;
}

// The row of a value, or the first row ("auto" where the choice has one)
// for a value no row holds, so that nothing ever reads past a table.
template <ChoiceEnum E>
constexpr const ChoiceRow<E>& choice_row(E v) noexcept {
    const ChoiceRow<E>* r = find_choice_row(v);
    return r ? *r : choice_rows<E>().front();
}

// The checked ways in from outside the program's own values: the text of
// the settings file (exact and case-sensitive) and a number (the offset of
// a menu id in its group). nullopt for anything no row holds.
template <ChoiceEnum E>
constexpr std::optional<E> choice_from_text(std::string_view text) noexcept {
    for (const ChoiceRow<E>& r : choice_rows<E>())
        if (r.file == text) return r.value;
    return std::nullopt;
}

template <ChoiceEnum E, std::integral N>
constexpr std::optional<E> choice_from_number(N n) noexcept {
    for (const ChoiceRow<E>& r : choice_rows<E>())
        if (std::cmp_equal(to_number(r.value), n)) return r.value;
    return std::nullopt;
}

// The settings file's text.
template <ChoiceEnum E>
constexpr std::string_view to_text(E v) noexcept {
    return choice_row(v).file;
}

// The enumerator's name ("Bt709", "Pq"); "?" for a value no row holds.
template <ChoiceEnum E>
constexpr std::string_view to_diag(E v) noexcept {
    const ChoiceRow<E>* r = find_choice_row(v);
    return r ? r->diag : std::string_view("?");
}

// The menu entry in the current interface language.
template <ChoiceEnum E>
std::string_view choice_menu_text(E v) {
    const MenuText& t = choice_row(v).menu;
    return tr(t.de, t.en);
}

// The short name of a signal's value ("BT.709", "HDR10", "0–255"); empty
// for Auto and for choices that have none.
template <ChoiceEnum E>
constexpr std::string_view choice_label(E v) noexcept {
    return choice_row(v).label;
}

// ---------------------------------------------------------------------------

// A capture mode the user pinned for a device.
struct ModeChoice {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0.0;    // numerator / denominator, 0 when the denominator is 0
    std::string format;  // subtype display name, e.g. "NV12"

    friend bool operator==(const ModeChoice&, const ModeChoice&) = default;
};

struct AudioSourceChoice {
    enum class Kind : std::uint8_t { Auto, Off, Id };
    Kind kind = Kind::Auto;
    std::string id;  // only for Id

    friend bool operator==(const AudioSourceChoice&, const AudioSourceChoice&) = default;
};

// Link with ASCII A-Z lowered; everything else unchanged.
std::string profile_key(std::string_view link);
// ASCII-case-insensitive comparison of two links (non-ASCII bytes exact).
bool links_equal(std::string_view a, std::string_view b);

}  // namespace tallowmere
