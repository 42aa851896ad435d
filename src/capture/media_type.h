// Media-type rules: which subtypes the frame path takes, their display names,
// which native type to open and what to ask the reader to convert to. Plain
// rules over NativeType; the Media Foundation side is
// capture/win/media_type_win.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/choices.h"
#include "capture/types.h"

namespace tallowmere {

// Four characters, least significant byte first (the order Windows uses).
constexpr std::uint32_t fourcc(char a, char b, char c, char d) noexcept {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// A subtype on the standard video subtype base
// {XXXXXXXX-0000-0010-8000-00AA00389B71}: the first 32 bits hold a FOURCC or
// a Direct3D format number.
constexpr Guid video_subtype(std::uint32_t code) noexcept {
    return Guid{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// True when the GUID's last three parts are those of the standard base.
bool has_standard_base(const Guid& g) noexcept;

inline constexpr Guid subtype_nv12 = video_subtype(fourcc('N', 'V', '1', '2'));
inline constexpr Guid subtype_p010 = video_subtype(fourcc('P', '0', '1', '0'));
inline constexpr Guid subtype_yuy2 = video_subtype(fourcc('Y', 'U', 'Y', '2'));
inline constexpr Guid subtype_uyvy = video_subtype(fourcc('U', 'Y', 'V', 'Y'));
inline constexpr Guid subtype_i420 = video_subtype(fourcc('I', '4', '2', '0'));
inline constexpr Guid subtype_iyuv = video_subtype(fourcc('I', 'Y', 'U', 'V'));
inline constexpr Guid subtype_yv12 = video_subtype(fourcc('Y', 'V', '1', '2'));
inline constexpr Guid subtype_rgb24 = video_subtype(20);   // D3DFMT_R8G8B8
inline constexpr Guid subtype_argb32 = video_subtype(21);  // D3DFMT_A8R8G8B8
inline constexpr Guid subtype_rgb32 = video_subtype(22);   // D3DFMT_X8R8G8B8
inline constexpr Guid subtype_mjpg = video_subtype(fourcc('M', 'J', 'P', 'G'));
inline constexpr Guid subtype_h264 = video_subtype(fourcc('H', '2', '6', '4'));
inline constexpr Guid subtype_hevc = video_subtype(fourcc('H', 'E', 'V', 'C'));
inline constexpr Guid subtype_v210 = video_subtype(fourcc('v', '2', '1', '0'));
inline constexpr Guid subtype_y210 = video_subtype(fourcc('Y', '2', '1', '0'));
inline constexpr Guid subtype_y216 = video_subtype(fourcc('Y', '2', '1', '6'));
inline constexpr Guid subtype_p210 = video_subtype(fourcc('P', '2', '1', '0'));
inline constexpr Guid subtype_p216 = video_subtype(fourcc('P', '2', '1', '6'));
inline constexpr Guid subtype_p016 = video_subtype(fourcc('P', '0', '1', '6'));
inline constexpr Guid subtype_y410 = video_subtype(fourcc('Y', '4', '1', '0'));
inline constexpr Guid subtype_y416 = video_subtype(fourcc('Y', '4', '1', '6'));
inline constexpr Guid subtype_v410 = video_subtype(fourcc('v', '4', '1', '0'));
// MFMediaType_Video ('vids' on the same base).
inline constexpr Guid major_type_video = video_subtype(fourcc('v', 'i', 'd', 's'));

// The class of a subtype the frame path takes; nullopt for everything that
// needs the reader to convert.
std::optional<SubtypeClass> subtype_class(const Guid& subtype) noexcept;

// Preference among subtypes: NV12 40, P010 50 with HDR else 35, YUY2 30,
// UYVY 29, I420/IYUV/YV12 25, RGB32/ARGB32 20, MJPG 10, anything else 5.
int subtype_weight(const NativeType& type) noexcept;

// Display name: "NV12", "MJPEG", "H.264", "RGB32", a printable FOURCC as its
// characters without surrounding blanks ("v210"), "?" otherwise.
std::string subtype_name(const Guid& subtype);

// 10-bit and deeper sources, which are asked for P010 first when converted.
bool is_deep_source(const Guid& subtype);

// NV12, I420 and YV12 (repacked on copy) -> Nv12; P010 -> P010; YUY2 ->
// Yuy2; UYVY -> Uyvy; RGB32 -> Bgra.
PixelFormat pixel_format_of_class(SubtypeClass subtype_class) noexcept;

// The display refresh rate raised to at least 30 and rounded to the nearest
// integer (halves away from zero).
std::uint32_t rate_cap(double refresh_hz) noexcept;

// Which rule picked a type.
enum class ChoiceRule : std::uint8_t { SavedMode, Signal, Ranking };

struct TypeChoice {
    std::size_t index = 0;  // into the list, not NativeType::index
    ChoiceRule rule = ChoiceRule::Ranking;
    friend bool operator==(const TypeChoice&, const TypeChoice&) = default;
};

// The saved mode if a type matches it exactly (size, rate within 0.05, name);
// else the best-weighted type matching the Magewell signal (size, rate within
// 0.6); else the ranking by capped rounded rate, pixel count, exact rate,
// weight. Ties go to the later type. nullopt when no type has a non-zero
// size ("kein Format").
std::optional<TypeChoice> choose_native_type_by_rule(const std::vector<NativeType>& types,
                                                     const std::optional<ModeChoice>& mode,
                                                     const std::optional<Signal>& signal, std::uint32_t rate_cap);

// Index into `types` of choose_native_type_by_rule.
std::optional<std::size_t> choose_native_type(const std::vector<NativeType>& types, const std::optional<ModeChoice>& mode,
                                              const std::optional<Signal>& signal, std::uint32_t rate_cap);

// Frame size and rate written into a native type before it is set.
struct FrameOverride {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rate_num = 0;
    std::uint32_t rate_den = 1;
    friend bool operator==(const FrameOverride&, const FrameOverride&) = default;
};

// A signal rate as a fraction: n/1 within 0.02 of an integer n, else
// round(fps x 1001)/1001 (59.94 -> 60000/1001). Numerator clamped to 32 bits.
std::pair<std::uint32_t, std::uint32_t> signal_rate_fraction(double fps) noexcept;

// For a Magewell card without an applying saved mode: the signal's size and
// rate when the chosen type's size differs or its rate is more than 0.6 off;
// nullopt when the type already matches.
std::optional<FrameOverride> magewell_rewrite(const NativeType& chosen, const Signal& signal) noexcept;

// Output subtypes to ask the reader for, in order, when the native subtype
// is not one the frame path takes: P010 (deep sources only), NV12, YUY2,
// RGB32. Empty for a handled subtype.
std::vector<Guid> conversion_targets(const Guid& native);

// Why an open failed. hr != 0: a failing HRESULT (the capture thread makes
// Busy or Failed("0x...") of it) of the call `step` names; hr == 0:
// Failed(text), e.g. "kein Format", "MJPEG", "Format".
struct OpenError {
    std::uint32_t hr = 0;
    std::string text;
    std::string step;
    friend bool operator==(const OpenError&, const OpenError&) = default;
};

}  // namespace tallowmere
