#include "main/settings_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <type_traits>

#include "base/unicode.h"

namespace tallowmere {
namespace {

// ---------------------------------------------------------------------------
// Numbers

// Ryu's layout limits: below 10^limit whole numbers are written out with
// ".0"; from 10^low_limit on fractions are written as plain decimals.
template <class F>
struct Layout;
template <>
struct Layout<double> {
    static constexpr int limit = 16;
    static constexpr int low_limit = -5;
};
template <>
struct Layout<float> {
    static constexpr int limit = 13;
    static constexpr int low_limit = -6;
};

template <class F>
std::string shortest(F v) {
    if (std::isnan(v)) v = 0;
    if (std::isinf(v)) v = std::copysign(std::numeric_limits<F>::max(), v);

    // to_chars in scientific form without a precision gives the shortest
    // digits that read back exactly (libstdc++ runs Ryu for it): "5.994e+01".
    char sci[64];
    const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    const std::string_view t(sci, static_cast<std::size_t>(r.ptr - sci));

    std::string out;
    std::size_t i = 0;
    if (t[i] == '-') {
        out += '-';
        ++i;
    }
    if (v == 0) return out + "0.0";

    std::string digits;
    while (i < t.size() && t[i] != 'e') {
        if (t[i] != '.') digits += t[i];
        ++i;
    }
    int exp10 = 0;  // value = d.ddd * 10^exp10
    std::from_chars(t.data() + i + 1 + (t[i + 1] == '+' ? 1 : 0), t.data() + t.size(), exp10);

    const int n = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
    const int k = kk - n;      // value = digits * 10^k
    if (k >= 0 && kk <= Layout<F>::limit) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= Layout<F>::limit) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (kk > Layout<F>::low_limit && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writing

constexpr std::array<std::string_view, 15> kSettingsKeys = {
    "device",  "devices", "audio_source", "audio_output", "volume",    "muted",      "topmost",   "info",
    "sharp",   "tearing", "borderless",   "window",       "maximized", "fullscreen", "hint_shown"};
constexpr std::array<std::string_view, 7> kProfileKeys = {"name",  "mode",        "matrix", "range",
                                                          "hdr",   "deinterlace", "aspect"};
constexpr std::array<std::string_view, 4> kModeKeys = {"width", "height", "fps", "format"};

class Writer {
public:
    std::string text;

    void string(std::string_view s) {
        text += '"';
        std::size_t i = 0;
        while (i < s.size()) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b >= 0x80) {
                // Non-ASCII goes out unescaped as UTF-8; a byte that is not
                // part of well-formed UTF-8 would make the whole file
                // unreadable next time, so it becomes U+FFFD.
                // (A well-formed non-ASCII scalar is at least two bytes, so
                // a one-byte step means an invalid byte.)
                const std::size_t start = i;
                next_scalar(s, i);
                if (i - start == 1)
                    text += "\xEF\xBF\xBD";
                else
                    text.append(s, start, i - start);
                continue;
            }
            ++i;
            switch (b) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\b': text += "\\b"; break;
            case '\f': text += "\\f"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default:
                if (b < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    text += "\\u00";
                    text += hex[b >> 4];
                    text += hex[b & 0xF];
                } else {
                    text += static_cast<char>(b);
                }
            }
        }
        text += '"';
    }

    void optional_string(const std::optional<std::string>& s) {
        if (s)
            string(*s);
        else
            text += "null";
    }

    void boolean(bool b) { text += b ? "true" : "false"; }

    template <class I>
    void integer(I v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        text.append(buf, r.ptr);
    }

    // "{" or "[" already written; starts the next member or element on its
    // own line at the given level.
    void next(bool& first, int level) {
        if (!first) text += ',';
        first = false;
        newline(level);
    }
    void key(std::string_view k) {
        string(k);
        text += ": ";
    }
    void newline(int level) {
        text += '\n';
        text.append(static_cast<std::size_t>(level) * 2, ' ');
    }
};

void write_mode(Writer& w, const ModeChoice& m, int level) {
    w.text += '{';
    bool first = true;
    w.next(first, level + 1);
    w.key(kModeKeys[0]);
    w.integer(m.width);
    w.next(first, level + 1);
    w.key(kModeKeys[1]);
    w.integer(m.height);
    w.next(first, level + 1);
    w.key(kModeKeys[2]);
    w.text += shortest_text(m.fps);
    w.next(first, level + 1);
    w.key(kModeKeys[3]);
    w.string(m.format);
    w.newline(level);
    w.text += '}';
}

void write_profile(Writer& w, const DeviceSettings& p, int level) {
    w.text += '{';
    bool first = true;
    w.next(first, level + 1);
    w.key(kProfileKeys[0]);
    w.optional_string(p.name);
    w.next(first, level + 1);
    w.key(kProfileKeys[1]);
    if (p.mode)
        write_mode(w, *p.mode, level + 1);
    else
        w.text += "null";
    const std::string_view choices[] = {to_text(p.matrix), to_text(p.range), to_text(p.hdr), to_text(p.deinterlace),
                                        to_text(p.aspect)};
    for (std::size_t k = 0; k < 5; ++k) {
        w.next(first, level + 1);
        w.key(kProfileKeys[2 + k]);
        w.string(choices[k]);
    }
    w.newline(level);
    w.text += '}';
}

// ---------------------------------------------------------------------------
// Reading

// Deeper nesting than this is refused; the file itself needs four levels,
// the rest is room for members of a newer version that are skipped.
constexpr int kMaxDepth = 128;

struct Number {
    std::string_view text;
    bool negative = false;
    bool integral = true;  // no fraction, no exponent
};

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool at_end() {
        ws();
        return i_ == s_.size();
    }

    // The next significant character, or '\0' at the end.
    char peek() {
        ws();
        return i_ < s_.size() ? s_[i_] : '\0';
    }

    bool eat(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }

    bool literal(std::string_view word) {
        ws();
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    bool null() { return literal("null"); }

    bool string(std::string& out) {
        out.clear();
        if (!eat('"')) return false;
        for (;;) {
            if (i_ >= s_.size()) return false;
            const unsigned char b = static_cast<unsigned char>(s_[i_++]);
            if (b == '"') return true;
            if (b < 0x20) return false;  // raw control characters are not JSON
            if (b != '\\') {
                out += static_cast<char>(b);  // the text was checked as UTF-8 up front
                continue;
            }
            if (i_ >= s_.size()) return false;
            switch (s_[i_++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t c = 0;
                if (!hex4(c)) return false;
                if (c >= 0xDC00 && c <= 0xDFFF) return false;  // low surrogate first
                if (c >= 0xD800 && c <= 0xDBFF) {
                    char32_t low = 0;
                    if (s_.substr(i_, 2) != "\\u") return false;
                    i_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, c);
                break;
            }
            default: return false;
            }
        }
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(Number& n) {
        ws();
        const std::size_t start = i_;
        n = Number{};
        if (i_ < s_.size() && s_[i_] == '-') {
            n.negative = true;
            ++i_;
        }
        if (i_ < s_.size() && s_[i_] == '0') {
            ++i_;
        } else if (!digits()) {
            return false;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            n.integral = false;
            if (!digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            n.integral = false;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return false;
        }
        n.text = s_.substr(start, i_ - start);
        return true;
    }

    // Any JSON value, checked and thrown away (members of a newer version).
    bool skip_value(int depth) {
        if (depth > kMaxDepth) return false;
        switch (peek()) {
        case '{': {
            ++i_;
            if (eat('}')) return true;
            std::string key;
            for (;;) {
                if (!string(key) || !eat(':') || !skip_value(depth + 1)) return false;
                if (eat(',')) continue;
                return eat('}');
            }
        }
        case '[': {
            ++i_;
            if (eat(']')) return true;
            for (;;) {
                if (!skip_value(depth + 1)) return false;
                if (eat(',')) continue;
                return eat(']');
            }
        }
        case '"': {
            std::string ignored;
            return string(ignored);
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: {
            Number ignored;
            return number(ignored);
        }
        }
    }

private:
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    bool digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }

    bool hex4(char32_t& c) {
        if (s_.size() - i_ < 4) return false;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            c <<= 4;
            if (h >= '0' && h <= '9')
                c |= static_cast<char32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                c |= static_cast<char32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                c |= static_cast<char32_t>(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Calls member(key) with the reader at each member's value.
template <class F>
bool read_object(Reader& r, F&& member) {
    if (!r.eat('{')) return false;
    if (r.eat('}')) return true;
    std::string key;
    for (;;) {
        if (!r.string(key) || !r.eat(':') || !member(key)) return false;
        if (r.eat(',')) continue;
        return r.eat('}');
    }
}

// Calls element(index) with the reader at each element.
template <class F>
bool read_array(Reader& r, F&& element) {
    if (!r.eat('[')) return false;
    if (r.eat(']')) return true;
    for (std::size_t index = 0;; ++index) {
        if (!element(index)) return false;
        if (r.eat(',')) continue;
        return r.eat(']');
    }
}

// A record in either form: an object whose members are matched by exact key
// (unknown ones skipped, none twice), or an array of the members in order.
// field(index) reads the member with that index. Returns the set of members
// seen as bits, or nullopt on an error.
template <std::size_t N, class F>
std::optional<std::uint32_t> read_record(Reader& r, int depth, const std::array<std::string_view, N>& keys,
                                         F&& field) {
    static_assert(N <= 32);
    if (depth > kMaxDepth) return std::nullopt;
    std::uint32_t seen = 0;
    bool ok = false;
    if (r.peek() == '[') {
        ok = read_array(r, [&](std::size_t index) {
            if (index >= N || !field(index)) return false;
            seen |= 1u << index;
            return true;
        });
    } else {
        std::set<std::string, std::less<>> unknown;
        ok = read_object(r, [&](const std::string& key) {
            for (std::size_t index = 0; index < N; ++index) {
                if (keys[index] != key) continue;
                if (seen & (1u << index)) return false;
                seen |= 1u << index;
                return field(index);
            }
            return unknown.insert(key).second && r.skip_value(depth + 1);
        });
    }
    if (!ok) return std::nullopt;
    return seen;
}

bool read_bool(Reader& r, bool& out) {
    if (r.literal("true")) {
        out = true;
        return true;
    }
    if (r.literal("false")) {
        out = false;
        return true;
    }
    return false;
}

bool read_optional_string(Reader& r, std::optional<std::string>& out) {
    if (r.null()) {
        out.reset();
        return true;
    }
    std::string s;
    if (!r.string(s)) return false;
    out = std::move(s);
    return true;
}

// An integer written without fraction or exponent, within [lo, hi].
bool read_integer(Reader& r, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    Number n;
    if (!r.number(n) || !n.integral) return false;
    std::uint64_t magnitude = 0;
    for (const char c : n.text.substr(n.negative ? 1 : 0)) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > (1ull << 32)) return false;  // beyond every range used here
    }
    const std::int64_t v = n.negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool read_u32(Reader& r, std::uint32_t& out) {
    std::int64_t v = 0;
    if (!read_integer(r, 0, std::numeric_limits<std::uint32_t>::max(), v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool read_i32(Reader& r, std::int32_t& out) {
    std::int64_t v = 0;
    if (!read_integer(r, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), v))
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// Any JSON number, rounded to F. A magnitude beyond F's range saturates to
// the largest finite value (so the file stays readable and writable; an
// out-of-range volume is clamped by the audio path anyway, and discarding
// the whole file for it would lose everything else the user saved); one
// below the smallest subnormal is a signed zero.
template <class F>
bool read_float(Reader& r, F& out) {
    Number n;
    if (!r.number(n)) return false;
    F v{};
    const auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by where the first significant digit
        // sits: 10^e with e far above or far below zero.
        std::string_view t = n.text.substr(n.negative ? 1 : 0);
        std::int64_t position = 0;  // decimal exponent of the first significant digit, roughly
        const std::size_t e = t.find_first_of("eE");
        const std::string_view mantissa = t.substr(0, e);
        const std::size_t point = mantissa.find('.');
        const std::string_view whole = mantissa.substr(0, point);
        if (whole != "0") {
            position = static_cast<std::int64_t>(whole.size());
        } else if (point != std::string_view::npos) {
            const std::string_view frac = mantissa.substr(point + 1);
            position = -static_cast<std::int64_t>(frac.find_first_not_of('0'));
        }
        if (e != std::string_view::npos) {
            std::string_view ex = t.substr(e + 1);
            const bool minus = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
            std::int64_t x = 0;
            for (const char c : ex) x = std::min<std::int64_t>(x * 10 + (c - '0'), 1'000'000);
            position += minus ? -x : x;
        }
        const F magnitude = position > 0 ? std::numeric_limits<F>::max() : F(0);
        v = n.negative ? -magnitude : magnitude;
    } else if (res.ec != std::errc{} || res.ptr != n.text.data() + n.text.size()) {
        return false;
    }
    out = v;
    return true;
}

template <class E, std::size_t N>
bool read_choice(Reader& r, const std::array<std::string_view, N>& texts, E& out) {
    std::string s;
    if (!r.string(s)) return false;
    for (std::size_t k = 0; k < N; ++k) {
        if (texts[k] == s) {
            out = static_cast<E>(k);
            return true;
        }
    }
    return false;
}

constexpr std::array<std::string_view, 4> kMatrixTexts = {"auto", "bt601", "bt709", "bt2020"};
constexpr std::array<std::string_view, 3> kRangeTexts = {"auto", "limited", "full"};
constexpr std::array<std::string_view, 4> kTransferTexts = {"auto", "sdr", "pq", "hlg"};
constexpr std::array<std::string_view, 4> kDeinterlaceTexts = {"auto", "off", "top", "bottom"};
constexpr std::array<std::string_view, 6> kAspectTexts = {"auto", "wide", "classic", "ultrawide", "stretch", "fill"};

bool read_mode(Reader& r, int depth, ModeChoice& m) {
    const auto seen = read_record(r, depth, kModeKeys, [&](std::size_t index) {
        switch (index) {
        case 0: return read_u32(r, m.width);
        case 1: return read_u32(r, m.height);
        case 2: return read_float(r, m.fps);
        default: return r.string(m.format);
        }
    });
    return seen && *seen == 0xF;  // every member is required
}

bool read_profile(Reader& r, int depth, DeviceSettings& p) {
    return read_record(r, depth, kProfileKeys, [&](std::size_t index) {
               switch (index) {
               case 0: return read_optional_string(r, p.name);
               case 1: {
                   if (r.null()) {
                       p.mode.reset();
                       return true;
                   }
                   ModeChoice m;
                   if (!read_mode(r, depth + 1, m)) return false;
                   p.mode = std::move(m);
                   return true;
               }
               case 2: return read_choice(r, kMatrixTexts, p.matrix);
               case 3: return read_choice(r, kRangeTexts, p.range);
               case 4: return read_choice(r, kTransferTexts, p.hdr);
               case 5: return read_choice(r, kDeinterlaceTexts, p.deinterlace);
               default: return read_choice(r, kAspectTexts, p.aspect);
               }
           })
        .has_value();
}

bool read_devices(Reader& r, int depth, std::map<std::string, DeviceSettings>& devices) {
    if (depth > kMaxDepth || r.peek() != '{') return false;
    return read_object(r, [&](const std::string& key) {
        DeviceSettings p;
        if (!read_profile(r, depth + 1, p)) return false;
        devices.insert_or_assign(key, std::move(p));  // a later profile under the same key wins
        return true;
    });
}

bool read_audio_source(Reader& r, AudioSourceChoice& out) {
    if (r.peek() == '"') {
        std::string s;
        if (!r.string(s)) return false;
        if (s == "Auto")
            out = {AudioSourceChoice::Kind::Auto, {}};
        else if (s == "Off")
            out = {AudioSourceChoice::Kind::Off, {}};
        else
            return false;
        return true;
    }
    bool have_id = false;
    std::string id;
    const bool ok = read_object(r, [&](const std::string& key) {
        if (key != "Id" || have_id) return false;
        have_id = true;
        return r.string(id);
    });
    if (!ok || !have_id) return false;
    out = {AudioSourceChoice::Kind::Id, std::move(id)};
    return true;
}

bool read_window(Reader& r, std::optional<WindowRect>& out) {
    if (r.null()) {
        out.reset();
        return true;
    }
    std::int32_t v[4] = {};
    std::size_t count = 0;
    const bool ok = read_array(r, [&](std::size_t index) {
        if (index >= 4 || !read_i32(r, v[index])) return false;
        count = index + 1;
        return true;
    });
    if (!ok || count != 4) return false;
    out = WindowRect{v[0], v[1], v[2], v[3]};
    return true;
}

bool read_settings(Reader& r, Settings& s) {
    constexpr int depth = 1;
    return read_record(r, depth, kSettingsKeys, [&](std::size_t index) {
               switch (index) {
               case 0: return read_optional_string(r, s.device);
               case 1: return read_devices(r, depth + 1, s.devices);
               case 2: return read_audio_source(r, s.audio_source);
               case 3: return read_optional_string(r, s.audio_output);
               case 4: return read_float(r, s.volume);
               case 5: return read_bool(r, s.muted);
               case 6: return read_bool(r, s.topmost);
               case 7: return read_bool(r, s.info);
               case 8: return read_bool(r, s.sharp);
               case 9: return read_bool(r, s.tearing);
               case 10: return read_bool(r, s.borderless);
               case 11: return read_window(r, s.window);
               case 12: return read_bool(r, s.maximized);
               case 13: return read_bool(r, s.fullscreen);
               default: return read_u32(r, s.hint_shown);
               }
           })
        .has_value();
}

}  // namespace

std::string shortest_text(float v) { return shortest(v); }
std::string shortest_text(double v) { return shortest(v); }

std::string render_settings(const Settings& s) {
    Writer w;
    w.text.reserve(1024);
    w.text += '{';
    bool first = true;
    w.next(first, 1);
    w.key("device");
    w.optional_string(s.device);

    w.next(first, 1);
    w.key("devices");
    if (s.devices.empty()) {
        w.text += "{}";
    } else {
        // std::map<std::string> orders by char_traits<char>::compare, which
        // compares as unsigned char: byte order, as the file wants.
        w.text += '{';
        bool first_device = true;
        for (const auto& [key, profile] : s.devices) {
            w.next(first_device, 2);
            w.key(key);
            write_profile(w, profile, 2);
        }
        w.newline(1);
        w.text += '}';
    }

    w.next(first, 1);
    w.key("audio_source");
    switch (s.audio_source.kind) {
    case AudioSourceChoice::Kind::Auto: w.string("Auto"); break;
    case AudioSourceChoice::Kind::Off: w.string("Off"); break;
    case AudioSourceChoice::Kind::Id:
        w.text += '{';
        w.newline(2);
        w.key("Id");
        w.string(s.audio_source.id);
        w.newline(1);
        w.text += '}';
        break;
    }

    w.next(first, 1);
    w.key("audio_output");
    w.optional_string(s.audio_output);
    w.next(first, 1);
    w.key("volume");
    w.text += shortest_text(s.volume);

    const std::pair<std::string_view, bool> flags[] = {{"muted", s.muted}, {"topmost", s.topmost}, {"info", s.info},
                                                       {"sharp", s.sharp}, {"tearing", s.tearing},
                                                       {"borderless", s.borderless}};
    for (const auto& [key, value] : flags) {
        w.next(first, 1);
        w.key(key);
        w.boolean(value);
    }

    w.next(first, 1);
    w.key("window");
    if (s.window) {
        w.text += '[';
        bool first_value = true;
        for (const std::int32_t v : {s.window->x, s.window->y, s.window->width, s.window->height}) {
            w.next(first_value, 2);
            w.integer(v);
        }
        w.newline(1);
        w.text += ']';
    } else {
        w.text += "null";
    }

    w.next(first, 1);
    w.key("maximized");
    w.boolean(s.maximized);
    w.next(first, 1);
    w.key("fullscreen");
    w.boolean(s.fullscreen);
    w.next(first, 1);
    w.key("hint_shown");
    w.integer(s.hint_shown);
    w.newline(0);
    w.text += '}';
    return std::move(w.text);
}

std::optional<Settings> parse_settings(std::string_view text) {
    if (!valid_utf8(text)) return std::nullopt;
    Reader r(text);
    Settings s;
    if (!read_settings(r, s) || !r.at_end()) return std::nullopt;
    return s;
}

}  // namespace tallowmere
