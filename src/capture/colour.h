// The colour description of the reader's current media type: the raw
// attribute values as Media Foundation holds them, and the rules that fill
// the gaps (matrix from the frame height and HDR hints, range, interlacing,
// pixel aspect). Also the diagnostic texts of the colour values and of a
// Magewell signal. The attribute reading is capture/win/current_format.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/types.h"

namespace tallowmere {

// What the sample callback needs to know about the current media type.
struct CurrentFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t default_stride = 0;  // bytes; 0 when the type does not say
    ColorInfo colour;
    SubtypeClass subtype_class = SubtypeClass::Nv12;
    bool mixed_interlace = false;  // each sample says whether it is interlaced

    friend bool operator==(const CurrentFormat&, const CurrentFormat&) = default;
};

// Attribute values as read from a media type; absent when the read failed.
struct RawTypeAttributes {
    std::optional<Guid> subtype;                  // MF_MT_SUBTYPE
    std::optional<std::uint64_t> frame_size;      // MF_MT_FRAME_SIZE: width high, height low
    std::optional<std::int32_t> default_stride;   // MF_MT_DEFAULT_STRIDE (a UINT32 holding a signed value)
    std::optional<std::uint32_t> yuv_matrix;      // MF_MT_YUV_MATRIX (MFVideoTransferMatrix)
    std::optional<std::uint32_t> nominal_range;   // MF_MT_VIDEO_NOMINAL_RANGE (MFNominalRange)
    std::optional<std::uint32_t> transfer;        // MF_MT_TRANSFER_FUNCTION (MFVideoTransferFunction)
    std::optional<std::uint32_t> primaries;       // MF_MT_VIDEO_PRIMARIES (MFVideoPrimaries)
    std::optional<std::uint32_t> interlace_mode;  // MF_MT_INTERLACE_MODE (MFVideoInterlaceMode)
    std::optional<std::uint64_t> pixel_aspect;    // MF_MT_PIXEL_ASPECT_RATIO: numerator high, denominator low
};

// Media Foundation's enumeration values the rules depend on.
inline constexpr std::uint32_t mf_transfer_pq = 15;   // MFVideoTransFunc_2084
inline constexpr std::uint32_t mf_transfer_hlg = 16;  // MFVideoTransFunc_HLG
inline constexpr std::uint32_t mf_primaries_bt2020 = 9;
inline constexpr std::uint32_t mf_nominal_range_full = 1;  // MFNominalRange_0_255

// Absent when the subtype or the frame size is missing or the subtype is not
// one the frame path takes; every other attribute has a default.
std::optional<CurrentFormat> derive_current_format(const RawTypeAttributes& raw);

// The transfer of MF_MT_TRANSFER_FUNCTION: 16 Hlg, 15 Pq, anything else Sdr.
Transfer transfer_of(std::uint32_t mf_transfer) noexcept;

// Diagnostic texts: the variant name ("Nv12"; Matrix and Transfer have
// theirs in their tables, base/choices.h), and for a whole ColorInfo
// "ColorInfo { matrix: Bt709, full_range: false, hdr: Sdr, interlaced: None,
// pixel_aspect: (1, 1) }".
std::string_view to_diag(PixelFormat f) noexcept;
std::string to_diag(const ColorInfo& c);
// "Signal { width: 1920, height: 1080, fps: 60.0, interlaced: false }".
std::string to_diag(const Signal& s);

}  // namespace tallowmere
