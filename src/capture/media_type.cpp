/*
 * Decides which native media type of a device to open and what the reader should convert it to
 * when the frame path cannot take it. Subtypes are classified and named through small tables, and
 * the resulting weights and names feed the choice among types. That choice tries the saved mode,
 * then the card's signal, then a general ranking, and stops at the first rule that yields a type.
 * Further helpers turn a signal into a size and rate override and list conversion targets.
 */
#include "capture/media_type.h"

#include <array>
#include <cmath>
#include <string_view>

namespace tallowmere {

namespace {

constexpr Guid standard_base = video_subtype(0);

struct ClassEntry {
    Guid subtype;
    SubtypeClass cls;
};

using C = SubtypeClass;
// Membership here decides whether a subtype is copied directly or converted: RGB24 and MJPG are
// absent, so subtype_class gives nothing for them and conversion_targets offers a list.
constexpr std::array<ClassEntry, 9> class_table{{
    {subtype_nv12, C::Nv12},
    {subtype_p010, C::P010},
    {subtype_yuy2, C::Yuy2},
    {subtype_uyvy, C::Uyvy},
    {subtype_i420, C::I420},
    {subtype_iyuv, C::I420},
    {subtype_yv12, C::Yv12},
    {subtype_argb32, C::Rgb32},
    {subtype_rgb32, C::Rgb32},
}};

struct NameEntry {
    std::uint32_t code;
    std::string_view name;
};

// Names that differ from the raw FOURCC, or stand for Direct3D numbers.
constexpr std::array<NameEntry, 13> name_table{{
    {20, "RGB24"},
    {21, "ARGB32"},
    {22, "RGB32"},
    {fourcc('N', 'V', '1', '2'), "NV12"},
    {fourcc('Y', 'U', 'Y', '2'), "YUY2"},
    {fourcc('U', 'Y', 'V', 'Y'), "UYVY"},
    {fourcc('P', '0', '1', '0'), "P010"},
    {fourcc('I', '4', '2', '0'), "I420"},
    {fourcc('I', 'Y', 'U', 'V'), "IYUV"},
    {fourcc('Y', 'V', '1', '2'), "YV12"},
    {fourcc('H', '2', '6', '4'), "H.264"},
    {fourcc('H', 'E', 'V', 'C'), "HEVC"},
    {fourcc('M', 'J', 'P', 'G'), "MJPEG"},
}};

// Compared with the output of subtype_name, so the spelling and case must match what that function
// returns. P010 is not listed because it has a class and needs no conversion.
constexpr std::array<std::string_view, 10> deep_names{"v210", "Y210", "Y216", "P210", "P216",
                                                      "P016", "Y410", "Y416", "v410", "HEVC"};

}  // namespace

bool has_standard_base(const Guid& g) noexcept {
    if (g.data2 != standard_base.data2 || g.data3 != standard_base.data3) return false;
    for (std::size_t i = 0; i < 8; ++i)
        if (g.data4[i] != standard_base.data4[i]) return false;
    return true;
}

std::optional<SubtypeClass> subtype_class(const Guid& subtype) noexcept {
    for (const ClassEntry& e : class_table)
        if (e.subtype == subtype) return e.cls;
    return std::nullopt;
}

int subtype_weight(const NativeType& type) noexcept {
    const std::optional<SubtypeClass> cls = subtype_class(type.subtype);
    if (!cls) return type.subtype == subtype_mjpg ? 10 : 5;
    switch (*cls) {
    case C::Nv12: return 40;
    // HDR lifts P010 above NV12 (50 against 40); without it P010 falls below (35).
    case C::P010: return type.hdr ? 50 : 35;
    case C::Yuy2: return 30;
    case C::Uyvy: return 29;
    case C::I420:
    case C::Yv12: return 25;
    case C::Rgb32: break;
    }
    return 20;
}

std::string subtype_name(const Guid& subtype) {
    const std::uint32_t code = subtype.data1;
    // The table applies on the standard base alone; elsewhere a printable code is still spelled
    // out, so H264 off the base reads "H264", not "H.264".
    if (has_standard_base(subtype)) {
        for (const NameEntry& e : name_table)
            if (e.code == code) return std::string(e.name);
    }
    // A Direct3D number off the standard base is not a FOURCC: say nothing.
    if (code == 20 || code == 21 || code == 22) return "?";
    char chars[4];
    for (std::size_t i = 0; i < 4; ++i) {
        // The lowest byte is the first character: 0x30313276 yields 'v', '2', '1', '0'.
        const auto c = static_cast<unsigned char>((code >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) return "?";
        chars[i] = static_cast<char>(c);
    }
    std::string_view text(chars, 4);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

bool is_deep_source(const Guid& subtype) {
    const std::string name = subtype_name(subtype);
    for (std::string_view d : deep_names)
        if (name == d) return true;
    return false;
}

PixelFormat pixel_format_of_class(SubtypeClass subtype_class) noexcept {
    switch (subtype_class) {
    case C::P010: return PixelFormat::P010;
    case C::Yuy2: return PixelFormat::Yuy2;
    case C::Uyvy: return PixelFormat::Uyvy;
    case C::Rgb32: return PixelFormat::Bgra;
    case C::Nv12:
    case C::I420:
    case C::Yv12: break;  // I420/IYUV/YV12 are repacked on copy
    }
    return PixelFormat::Nv12;
}

std::uint32_t rate_cap(double refresh_hz) noexcept {
    double hz = refresh_hz;
    // Written as a negated >= because every comparison with NaN is false; NaN therefore ends up at
    // 30 too.
    if (!(hz >= 30.0)) hz = 30.0;  // also NaN
    // Keeps the rounded value within 32 bits for the cast below.
    if (hz > 4294967295.0) hz = 4294967295.0;
    return static_cast<std::uint32_t>(std::llround(hz));
}

namespace {

bool nonzero_size(const NativeType& t) noexcept { return t.width > 0 && t.height > 0; }

// The defaulted comparison goes through the members in declaration order, so reordering them
// changes which type wins.
struct RankKey {
    std::int64_t rate = 0;
    std::uint64_t pixels = 0;
    std::int64_t exact_rate = 0;
    int weight = 0;
    // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 misreads a defaulted <=>
    auto operator<=>(const RankKey&) const = default;
};

// With a cap of 60, 1920x1080 at 120 and 3840x2160 at 60 both get rate 60, and the larger picture
// wins. The exact rate is not capped, so at equal size 120 still beats 60.
RankKey rank_key(const NativeType& t, std::uint32_t cap) noexcept {
    const double rate = t.frame_rate();
    RankKey k;
    if (rate > 0.0) {
        // Rounding puts 59.94 and 60 on the same rate, leaving the pixel count to decide before
        // exact_rate (5994 against 6000) does.
        k.rate = std::llround(rate);
        if (k.rate > static_cast<std::int64_t>(cap)) k.rate = cap;
    }
    // Widened before multiplying, so large sizes do not wrap at 32 bits.
    k.pixels = static_cast<std::uint64_t>(t.width) * t.height;
    // A rate is at most 2^32 - 1 (numerator over a denominator of 1), so x100
    // stays far inside 64 bits.
    k.exact_rate = static_cast<std::int64_t>(rate * 100.0);
    k.weight = subtype_weight(t);
    return k;
}

}  // namespace

std::optional<TypeChoice> choose_native_type_by_rule(const std::vector<NativeType>& types,
                                                     const std::optional<ModeChoice>& mode,
                                                     const std::optional<Signal>& signal, std::uint32_t cap) {
    // Checked up front so that the ranking at the end is certain to find a candidate and can
    // dereference its result.
    bool any_usable = false;
    for (const NativeType& t : types) any_usable = any_usable || nonzero_size(t);
    if (!any_usable) return std::nullopt;

    if (mode) {
        // The first match is returned here, whereas the two passes below keep the later of equals.
        // The tolerance separates 59.94 from 60, which lie about 0.06 apart.
        for (std::size_t i = 0; i < types.size(); ++i) {
            const NativeType& t = types[i];
            if (t.width == mode->width && t.height == mode->height && std::fabs(t.frame_rate() - mode->fps) < 0.05 &&
                subtype_name(t.subtype) == mode->format)
                return TypeChoice{i, ChoiceRule::SavedMode};
        }
    }

    // The cap plays no part in this pass. When no type fits the signal, the ranking takes over.
    if (signal) {
        std::optional<std::size_t> best;
        int best_weight = 0;
        for (std::size_t i = 0; i < types.size(); ++i) {
            const NativeType& t = types[i];
            if (t.width != signal->width || t.height != signal->height) continue;
            // Loose enough for a 59.94 signal to match a 60 fps type; the negated form also skips
            // a NaN difference.
            if (!(std::fabs(t.frame_rate() - signal->fps) < 0.6)) continue;
            const int w = subtype_weight(t);
            if (!best || w >= best_weight) {
                best = i;
                best_weight = w;
            }
        }
        if (best) return TypeChoice{*best, ChoiceRule::Signal};
    }

    std::optional<std::size_t> best;
    RankKey best_key;
    for (std::size_t i = 0; i < types.size(); ++i) {
        // Types without a size stay out of the ranking even if their rate is the highest.
        if (!nonzero_size(types[i])) continue;
        const RankKey k = rank_key(types[i], cap);
        if (!best || k >= best_key) {
            best = i;
            best_key = k;
        }
    }
    return TypeChoice{*best, ChoiceRule::Ranking};
}

std::optional<std::size_t> choose_native_type(const std::vector<NativeType>& types, const std::optional<ModeChoice>& mode,
                                              const std::optional<Signal>& signal, std::uint32_t cap) {
    const auto c = choose_native_type_by_rule(types, mode, signal, cap);
    if (!c) return std::nullopt;
    return c->index;
}

// The 0.02 tolerance is narrow enough to keep 23.976, just 0.024 below 24, out of the whole-number
// branch; it becomes 24000/1001.
std::pair<std::uint32_t, std::uint32_t> signal_rate_fraction(double fps) noexcept {
    constexpr double max_num = 4294967295.0;
    // Limits the value before the cast: zero, negative and NaN rates give numerator 0, and huge
    // ones give the 32-bit maximum.
    const auto clamp_round = [](double v) -> std::uint32_t {
        if (!(v > 0.0)) return 0;  // also NaN
        if (v >= max_num) return 4294967295u;
        return static_cast<std::uint32_t>(std::llround(v));
    };
    const double whole = std::round(fps);
    if (std::fabs(fps - whole) <= 0.02) return {clamp_round(whole), 1};
    return {clamp_round(fps * 1001.0), 1001};
}

// One difference is enough to replace both size and rate. A 60 fps type with a 59.94 signal of the
// same size is left alone, since 0.06 is within the tolerance.
std::optional<FrameOverride> magewell_rewrite(const NativeType& chosen, const Signal& signal) noexcept {
    const bool size_differs = chosen.width != signal.width || chosen.height != signal.height;
    const bool rate_differs = std::fabs(chosen.frame_rate() - signal.fps) > 0.6;
    if (!size_differs && !rate_differs) return std::nullopt;
    const auto [num, den] = signal_rate_fraction(signal.fps);
    return FrameOverride{signal.width, signal.height, num, den};
}

// The order is the order of preference: v210 yields P010, NV12, YUY2, RGB32, while MJPG starts at
// NV12.
std::vector<Guid> conversion_targets(const Guid& native) {
    if (subtype_class(native)) return {};
    std::vector<Guid> targets;
    if (is_deep_source(native)) targets.push_back(subtype_p010);
    targets.push_back(subtype_nv12);
    targets.push_back(subtype_yuy2);
    targets.push_back(subtype_rgb32);
    return targets;
}

}  // namespace tallowmere
