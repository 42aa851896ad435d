// A small JSON reader and writer with no knowledge of what the text holds.
// The reader is strict RFC 8259 over UTF-8 (no comments, no trailing
// commas, no NaN); the writer produces one layout only: two-space
// indentation, one member or element per line, "key": value, empty
// containers as {} and [], no line feed after the last bracket.
// Portable.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/unicode.h"

namespace tallowmere {

// Shortest decimal text that reads back to the same value, laid out as Ryu's
// "pretty" form: "1.0", "0.75", "59.94", "1e30", "5e-324", "1.5e-7".
// NaN and the infinities have no JSON form: NaN is written as 0.0 and the
// infinities as the largest finite value of their sign, so the text stays
// readable.
std::string shortest_text(float v);
std::string shortest_text(double v);

// Values nested deeper than this are refused (the top value is level 1), so
// a hostile text cannot run the recursive reader off the stack.
inline constexpr int kJsonMaxDepth = 128;

// Reads values one at a time from the front of a text. Every function skips
// the white space before what it reads and returns false, leaving the
// position unspecified, when the text there is not what it asked for; the
// caller then gives up on the whole text. Only read_json makes one: it
// checks the UTF-8 up front, which the string reader relies on.
class JsonReader {
public:
    // The next significant character, or '\0' at the end.
    char peek();

    bool null();
    bool boolean(bool& out);
    bool string(std::string& out);

    // A number without fraction or exponent that fits I; "-0" is 0 for
    // every I.
    template <std::integral I>
    bool integer(I& out);

    // Any number, rounded to F. A magnitude beyond F's range saturates to
    // the largest finite value of its sign, one below the smallest
    // subnormal reads as a signed zero: the value stays representable in
    // JSON when it is written again.
    bool number(float& out);
    bool number(double& out);

    // member(key) is called with the reader at each member's value and must
    // read or skip it. Duplicate keys are passed on as they come.
    template <class F>
    bool object(F&& member);
    // element(index) is called with the reader at each element.
    template <class F>
    bool array(F&& element);

    // Any value, checked and thrown away (duplicate keys inside it are not
    // looked at).
    bool skip();

private:
    struct Number {
        std::string_view text;
        bool negative = false;
        bool integral = true;  // no fraction, no exponent
    };

    explicit JsonReader(std::string_view utf8) : s_(utf8) {}
    template <class F>
    friend bool read_json(std::string_view text, F&& value);

    bool at_end();
    bool eat(char c);
    bool literal(std::string_view word);
    bool number_text(Number& n);
    template <class F>
    bool number_as(F& out);
    bool digits();
    bool hex4(char32_t& c);
    void ws();
    // A container opened here would be nested too deep.
    bool too_deep() const { return open_ + 1 > kJsonMaxDepth; }

    std::string_view s_;
    std::size_t i_ = 0;
    int open_ = 0;  // containers around the position
};

// read_json(text, value), the friend above: true when text is well-formed
// UTF-8 holding exactly one value (with white space around it) and
// value(reader) read that value.

// A record in either of its two forms: an object whose members are matched
// by exact key (unknown keys skipped, but none twice; a known key twice is
// an error), or an array of the members in key order, possibly shorter.
// field(index) reads the member keys[index]. Returns which members were
// present, as bits, or nullopt on an error.
template <class F>
std::optional<std::uint32_t> read_record(JsonReader& r, std::span<const std::string_view> keys, F&& field);

// Builds the text front to back; the caller keeps the structure balanced:
// key() only inside an object, and there every value follows a key();
// inside an array each value is the next element.
class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void null();
    void boolean(bool b);
    // Non-ASCII goes out as UTF-8; bytes that are not well-formed UTF-8
    // become U+FFFD, so the text is always readable again.
    void string(std::string_view s);
    template <std::integral I>
    void integer(I v);
    void number(float v);
    void number(double v);

    std::string take() && { return std::move(text_); }

private:
    struct Open {
        bool array;
        bool empty;
    };
    void value();  // starts a value: the next element's line inside an array
    void close(char bracket);
    void newline();
    void quoted(std::string_view s);

    std::string text_;
    std::vector<Open> open_;
};

// ---------------------------------------------------------------------------
// Templates

template <std::integral I>
bool JsonReader::integer(I& out) {
    Number n;
    if (!number_text(n) || !n.integral) return false;
    const char* const first = n.text.data() + (n.negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    const auto res = std::from_chars(first, n.text.data() + n.text.size(), magnitude);
    if (res.ec != std::errc{}) return false;  // beyond 64 bits
    using Max = std::uint64_t;
    if (!n.negative) {
        if (magnitude > static_cast<Max>(std::numeric_limits<I>::max())) return false;
        out = static_cast<I>(magnitude);
    } else if (magnitude == 0) {
        out = 0;
    } else {
        if constexpr (std::is_unsigned_v<I>) {
            return false;
        } else {
            // |min| = max + 1; written as -(m - 1) - 1 so no step overflows.
            if (magnitude - 1 > static_cast<Max>(std::numeric_limits<I>::max())) return false;
            out = static_cast<I>(-static_cast<I>(magnitude - 1) - 1);
        }
    }
    return true;
}

template <class F>
bool JsonReader::object(F&& member) {
    if (too_deep() || !eat('{')) return false;
    ++open_;
    if (!eat('}')) {
        std::string key;
        for (;;) {
            if (!string(key) || !eat(':') || !member(key)) return false;
            if (eat(',')) continue;
            if (!eat('}')) return false;
            break;
        }
    }
    --open_;
    return true;
}

template <class F>
bool JsonReader::array(F&& element) {
    if (too_deep() || !eat('[')) return false;
    ++open_;
    if (!eat(']')) {
        for (std::size_t index = 0;; ++index) {
            if (!element(index)) return false;
            if (eat(',')) continue;
            if (!eat(']')) return false;
            break;
        }
    }
    --open_;
    return true;
}

template <class F>
bool read_json(std::string_view text, F&& value) {
    if (!valid_utf8(text)) return false;
    JsonReader r(text);
    return value(r) && r.at_end();
}

template <class F>
std::optional<std::uint32_t> read_record(JsonReader& r, std::span<const std::string_view> keys, F&& field) {
    if (keys.size() > 32) return std::nullopt;  // the bits would not hold them
    std::uint32_t seen = 0;
    bool ok = false;
    if (r.peek() == '[') {
        ok = r.array([&](std::size_t index) {
            if (index >= keys.size() || !field(index)) return false;
            seen |= 1u << index;
            return true;
        });
    } else {
        std::set<std::string, std::less<>> unknown;
        ok = r.object([&](const std::string& key) {
            for (std::size_t index = 0; index < keys.size(); ++index) {
                if (keys[index] != key) continue;
                if (seen & (1u << index)) return false;
                seen |= 1u << index;
                return field(index);
            }
            return unknown.insert(key).second && r.skip();
        });
    }
    if (!ok) return std::nullopt;
    return seen;
}

template <std::integral I>
void JsonWriter::integer(I v) {
    value();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    text_.append(buf, r.ptr);
}

}  // namespace tallowmere
