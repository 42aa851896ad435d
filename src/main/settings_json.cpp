#include "main/settings_json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace tallowmere {
namespace {

// How a record's members map onto the file. Each record has one table of
// fields (key, member, kind); the writer emits the members in table order
// and the reader matches keys against it or, for a record written as an
// array, takes the members in that order. So each record's key order is
// written once, in its table, and the two directions cannot drift apart.

template <class R>
struct Access {
    bool (*read)(JsonReader&, R&);
    void (*write)(JsonWriter&, const R&);
    // Null for a member that is always written; else whether the member
    // holds its default, in which case it is left out of the file.
    bool (*at_default)(const R&) = nullptr;
};

template <class R>
struct Field {
    std::string_view key;
    Access<R> member;
};

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
    using Record = R;
};
template <auto m>
using RecordOf = typename MemberPointer<decltype(m)>::Record;

// The member m of a record, read and written as Kind.
template <auto m, class Kind>
constexpr Access<RecordOf<m>> member = {
    [](JsonReader& r, RecordOf<m>& v) { return Kind::read(r, v.*m); },
    [](JsonWriter& w, const RecordOf<m>& v) { Kind::write(w, v.*m); },
};

// The same for a member added after the file's layout was settled: written
// only when it differs from its default, so that everybody who never
// chooses it keeps a file byte for byte as before. Older versions skip a
// key they do not know, so they read a file with it as well (and drop it
// at their next save). Read like any member when present; absent, the
// default.
template <auto m, class Kind>
constexpr Access<RecordOf<m>> member_unless_default = {
    member<m, Kind>.read,
    member<m, Kind>.write,
    [](const RecordOf<m>& v) { return v.*m == RecordOf<m>{}.*m; },
};

// ---------------------------------------------------------------------------
// Kinds: the file form of one value.

struct Bool {
    static bool read(JsonReader& r, bool& v) { return r.boolean(v); }
    static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

struct Integer {
    template <class I>
    static bool read(JsonReader& r, I& v) {
        return r.integer(v);
    }
    template <class I>
    static void write(JsonWriter& w, I v) {
        w.integer(v);
    }
};

// Any JSON number, saturating beyond the type's range: an out-of-range
// volume is clamped by the audio path anyway, and refusing the whole file
// for it would lose everything else the user saved.
struct Number {
    template <class F>
    static bool read(JsonReader& r, F& v) {
        return r.number(v);
    }
    template <class F>
    static void write(JsonWriter& w, F v) {
        w.number(v);
    }
};

struct String {
    static bool read(JsonReader& r, std::string& v) { return r.string(v); }
    static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

// A choice enumeration as its file text from the enumeration's table
// (base/choices.h), in the table's file form; a text no row holds refuses
// the file.
struct Choice {
    template <ChoiceEnum E>
    static bool read(JsonReader& r, E& v) {
        std::string s;
        if constexpr (ChoiceTable<E>::form == FileForm::Boolean) {
            bool b = false;
            if (!r.boolean(b)) return false;
            s = b ? "true" : "false";
        } else {
            if (!r.string(s)) return false;
        }
        const std::optional<E> c = choice_from_text<E>(s);
        if (!c) return false;
        v = *c;
        return true;
    }
    template <ChoiceEnum E>
    static void write(JsonWriter& w, E v) {
        if constexpr (ChoiceTable<E>::form == FileForm::Boolean)
            w.boolean(to_text(v) == "true");
        else
            w.string(to_text(v));
    }
};

// null for an absent value.
template <class Kind>
struct Nullable {
    template <class T>
    static bool read(JsonReader& r, std::optional<T>& v) {
        if (r.null()) {
            v.reset();
            return true;
        }
        T present{};
        if (!Kind::read(r, present)) return false;
        v = std::move(present);
        return true;
    }
    template <class T>
    static void write(JsonWriter& w, const std::optional<T>& v) {
        if (v)
            Kind::write(w, *v);
        else
            w.null();
    }
};

// What a member left out of a record means.
enum class Missing { Default, Refused };

// A record with its own field table, written as an object; read in either
// record form (see read_record).
template <const auto& fields, Missing missing = Missing::Default>
struct Record {
    static_assert(std::size(fields) < 32, "read_record reports the members as bits");

    template <class R>
    static bool read(JsonReader& r, R& v) {
        static constexpr auto keys = keys_of(fields);
        const auto seen = read_record(r, keys, [&](std::size_t index) { return fields[index].member.read(r, v); });
        constexpr std::uint32_t all = (1u << std::size(fields)) - 1;
        return seen && (missing == Missing::Default || *seen == all);
    }
    template <class R>
    static void write(JsonWriter& w, const R& v) {
        w.begin_object();
        for (const auto& f : fields) {
            if (f.member.at_default && f.member.at_default(v)) continue;
            w.key(f.key);
            f.member.write(w, v);
        }
        w.end_object();
    }

private:
    template <class R, std::size_t N>
    static constexpr std::array<std::string_view, N> keys_of(const Field<R> (&table)[N]) {
        std::array<std::string_view, N> k{};
        for (std::size_t i = 0; i < N; ++i) k[i] = table[i].key;
        return k;
    }
};

// An object of records under free keys. std::map<std::string> orders by
// char_traits<char>::compare, which compares as unsigned char, so the keys
// go out in byte order; reading, a later member under the same key wins.
template <class Kind>
struct Map {
    template <class T>
    static bool read(JsonReader& r, std::map<std::string, T>& v) {
        return r.object([&](const std::string& key) {
            T entry{};
            if (!Kind::read(r, entry)) return false;
            v.insert_or_assign(key, std::move(entry));
            return true;
        });
    }
    template <class T>
    static void write(JsonWriter& w, const std::map<std::string, T>& v) {
        w.begin_object();
        for (const auto& [key, entry] : v) {
            w.key(key);
            Kind::write(w, entry);
        }
        w.end_object();
    }
};

// [x, y, width, height]: always an array of exactly four integers.
struct Rect {
    static constexpr std::int32_t WindowRect::*parts[] = {&WindowRect::x, &WindowRect::y, &WindowRect::width,
                                                          &WindowRect::height};
    static bool read(JsonReader& r, WindowRect& v) {
        std::size_t count = 0;
        const bool ok = r.array([&](std::size_t index) {
            if (index >= std::size(parts) || !r.integer(v.*parts[index])) return false;
            count = index + 1;
            return true;
        });
        return ok && count == std::size(parts);
    }
    static void write(JsonWriter& w, const WindowRect& v) {
        w.begin_array();
        for (const auto part : parts) w.integer(v.*part);
        w.end_array();
    }
};

// "Auto", "Off", or {"Id": "<endpoint id>"} for one chosen source.
struct AudioSource {
    using Kind = AudioSourceChoice::Kind;
    struct KindText {
        Kind value;
        std::string_view text;
    };
    static constexpr KindText texts[] = {{Kind::Auto, "Auto"}, {Kind::Off, "Off"}};
    static constexpr std::string_view id_key = "Id";

    static bool read(JsonReader& r, AudioSourceChoice& v) {
        if (r.peek() == '"') {
            std::string s;
            if (!r.string(s)) return false;
            for (const auto& c : texts) {
                if (c.text != s) continue;
                v = {c.value, {}};
                return true;
            }
            return false;
        }
        bool have_id = false;
        std::string id;
        const bool ok = r.object([&](const std::string& key) {
            if (key != id_key || have_id) return false;
            have_id = true;
            return r.string(id);
        });
        if (!ok || !have_id) return false;
        v = {Kind::Id, std::move(id)};
        return true;
    }
    static void write(JsonWriter& w, const AudioSourceChoice& v) {
        if (v.kind == Kind::Id) {
            w.begin_object();
            w.key(id_key);
            w.string(v.id);
            w.end_object();
            return;
        }
        for (const auto& c : texts)
            if (c.value == v.kind) return w.string(c.text);
        w.string(texts[0].text);
    }
};

// ---------------------------------------------------------------------------
// The schema

constexpr Field<ModeChoice> kModeFields[] = {
    {"width", member<&ModeChoice::width, Integer>},
    {"height", member<&ModeChoice::height, Integer>},
    {"fps", member<&ModeChoice::fps, Number>},
    {"format", member<&ModeChoice::format, String>},
};

constexpr Field<DeviceSettings> kProfileFields[] = {
    {"name", member<&DeviceSettings::name, Nullable<String>>},
    {"mode", member<&DeviceSettings::mode, Nullable<Record<kModeFields, Missing::Refused>>>},
    {"matrix", member<&DeviceSettings::matrix, Choice>},
    {"range", member<&DeviceSettings::range, Choice>},
    {"hdr", member<&DeviceSettings::hdr, Choice>},
    {"deinterlace", member<&DeviceSettings::deinterlace, Choice>},
    {"aspect", member<&DeviceSettings::aspect, Choice>},
    {"audio_channels", member_unless_default<&DeviceSettings::audio_channels, Choice>},
};

constexpr Field<Settings> kSettingsFields[] = {
    {"device", member<&Settings::device, Nullable<String>>},
    {"devices", member<&Settings::devices, Map<Record<kProfileFields>>>},
    {"audio_source", member<&Settings::audio_source, AudioSource>},
    {"audio_output", member<&Settings::audio_output, Nullable<String>>},
    {"volume", member<&Settings::volume, Number>},
    {"muted", member<&Settings::muted, Bool>},
    {"topmost", member<&Settings::topmost, Bool>},
    {"info", member<&Settings::info, Bool>},
    {"sharp", member<&Settings::scaling, Choice>},
    {"tearing", member<&Settings::tearing, Bool>},
    {"borderless", member<&Settings::borderless, Bool>},
    {"window", member<&Settings::window, Nullable<Rect>>},
    {"maximized", member<&Settings::maximized, Bool>},
    {"fullscreen", member<&Settings::fullscreen, Bool>},
    {"hint_shown", member<&Settings::hint_shown, Integer>},
};

using SettingsRecord = Record<kSettingsFields>;

}  // namespace

std::string render_settings(const Settings& s) {
    JsonWriter w;
    SettingsRecord::write(w, s);
    return std::move(w).take();
}

std::optional<Settings> parse_settings(std::string_view text) {
    Settings s;
    if (!read_json(text, [&](JsonReader& r) { return SettingsRecord::read(r, s); })) return std::nullopt;
    return s;
}

}  // namespace tallowmere
