/*
 * Turns the raw attributes of a media type into a CurrentFormat, and renders colour values and
 * signals as diagnostic text. derive_current_format gives up early when the subtype or frame size
 * is unusable, then fills the fields in dependency order: size and transfer first, since the
 * matrix guess reads both. An absent or unrecognised attribute falls back to a default or a guess
 * and does not fail the call. The functions keep no state between calls.
 */
#include "capture/colour.h"

#include "base/diag_text.h"
#include "capture/media_type.h"

namespace tallowmere {

namespace {

// MFVideoTransferMatrix values.
constexpr std::uint32_t mf_matrix_bt709 = 1;
constexpr std::uint32_t mf_matrix_bt601 = 2;
constexpr std::uint32_t mf_matrix_smpte240m = 3;
constexpr std::uint32_t mf_matrix_bt2020_10 = 4;
constexpr std::uint32_t mf_matrix_bt2020_12 = 5;

// MFVideoInterlaceMode values.
constexpr std::uint32_t mf_interlace_upper_first = 3;
constexpr std::uint32_t mf_interlace_lower_first = 4;
constexpr std::uint32_t mf_interlace_mixed = 7;
constexpr std::uint32_t mf_interlace_last = 7;

// A recognised explicit matrix wins over each hint: yuv_matrix 1 with a PQ transfer still gives
// Bt709. Without one, BT.2020 primaries or an HDR transfer decide before the height does.
Matrix matrix_of(const RawTypeAttributes& raw, Transfer hdr, std::uint32_t height) noexcept {
    if (raw.yuv_matrix) {
        switch (*raw.yuv_matrix) {
        case mf_matrix_bt709: return Matrix::Bt709;
        case mf_matrix_bt601:
        case mf_matrix_smpte240m: return Matrix::Bt601;  // no matrix of its own here
        case mf_matrix_bt2020_10:
        case mf_matrix_bt2020_12: return Matrix::Bt2020;
        default: break;  // unknown (0) or newer values: guess below
        }
    }
    const bool bt2020_primaries = raw.primaries && *raw.primaries == mf_primaries_bt2020;
    if (bt2020_primaries || hdr == Transfer::Pq || hdr == Transfer::Hlg) return Matrix::Bt2020;
    // By height alone, 576 lines give Bt601, while 720 and 1080 give Bt709.
    return height < 720 ? Matrix::Bt601 : Matrix::Bt709;
}

}  // namespace

Transfer transfer_of(std::uint32_t mf_transfer) noexcept {
    if (mf_transfer == mf_transfer_hlg) return Transfer::Hlg;
    if (mf_transfer == mf_transfer_pq) return Transfer::Pq;
    return Transfer::Sdr;
}

std::optional<CurrentFormat> derive_current_format(const RawTypeAttributes& raw) {
    if (!raw.subtype || !raw.frame_size) return std::nullopt;
    const std::optional<SubtypeClass> cls = subtype_class(*raw.subtype);
    if (!cls) return std::nullopt;

    CurrentFormat f;
    // 0x0000078000000438 splits into width 0x780 = 1920 and height 0x438 = 1080. A zero in either
    // half is passed on, not refused here.
    f.width = static_cast<std::uint32_t>(*raw.frame_size >> 32);
    f.height = static_cast<std::uint32_t>(*raw.frame_size & 0xFFFFFFFFu);
    f.default_stride = raw.default_stride.value_or(0);
    f.subtype_class = *cls;

    ColorInfo& c = f.colour;
    c.hdr = raw.transfer ? transfer_of(*raw.transfer) : Transfer::Sdr;
    // Needs c.hdr and f.height already set; moved above them, it would guess from defaults.
    c.matrix = matrix_of(raw, c.hdr, f.height);
    // RGB samples are full range whatever the type claims.
    c.full_range = *cls == SubtypeClass::Rgb32 || (raw.nominal_range && *raw.nominal_range == mf_nominal_range_full);

    if (raw.interlace_mode && *raw.interlace_mode <= mf_interlace_last) {
        switch (*raw.interlace_mode) {
        // The optional holds the field order, not a yes or no: true is upper field first, false is
        // lower field first, empty is everything else. Mixed leaves it empty and sets only the
        // flag.
        case mf_interlace_upper_first: c.interlaced = true; break;
        case mf_interlace_lower_first: c.interlaced = false; break;
        case mf_interlace_mixed: f.mixed_interlace = true; break;
        default: break;  // progressive, single fields, unknown
        }
    }

    if (raw.pixel_aspect) {
        const auto num = static_cast<std::uint32_t>(*raw.pixel_aspect >> 32);
        const auto den = static_cast<std::uint32_t>(*raw.pixel_aspect & 0xFFFFFFFFu);
        // A ratio with a zero term is dropped, so ColorInfo keeps its initial pixel aspect.
        if (num != 0 && den != 0) c.pixel_aspect = {num, den};
    }
    return f;
}

std::string_view to_diag(PixelFormat f) noexcept {
    switch (f) {
    case PixelFormat::Nv12: return "Nv12";
    case PixelFormat::P010: return "P010";
    case PixelFormat::Yuy2: return "Yuy2";
    case PixelFormat::Uyvy: return "Uyvy";
    case PixelFormat::Bgra: return "Bgra";
    }
    // Reached only by a value outside the enumerators listed above.
    return "?";
}

std::string to_diag(const ColorInfo& c) {
    std::string s = "ColorInfo { matrix: ";
    s += to_diag(c.matrix);
    s += ", full_range: ";
    s += diag_bool(c.full_range);
    s += ", hdr: ";
    s += to_diag(c.hdr);
    s += ", interlaced: ";
    // Tests presence before reading the value, so lower field first prints Some(false) and not
    // None.
    if (!c.interlaced)
        s += "None";
    else
        s += *c.interlaced ? "Some(true)" : "Some(false)";
    s += ", pixel_aspect: (";
    s += std::to_string(c.pixel_aspect.first);
    s += ", ";
    s += std::to_string(c.pixel_aspect.second);
    s += ") }";
    return s;
}

std::string to_diag(const Signal& sig) {
    std::string s = "Signal { width: ";
    s += std::to_string(sig.width);
    s += ", height: ";
    s += std::to_string(sig.height);
    s += ", fps: ";
    s += diag_float(sig.fps);
    s += ", interlaced: ";
    s += diag_bool(sig.interlaced);
    s += " }";
    return s;
}

}  // namespace tallowmere
