#include "capture/copy_planes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TM_HAVE_SSE2 1
#else
#define TM_HAVE_SSE2 0
#endif

namespace tallowmere {
namespace {

// A 64-bit unsigned value that remembers whether any step overflowed. Every
// size the copy derives from device-given numbers goes through it, so a
// hostile width, height or pitch can only ever make a check fail.
class Checked {
public:
    // Implicit, so that plain sizes mix into the expressions below.
    constexpr Checked(std::uint64_t v) noexcept : v_(v) {}
    static constexpr Checked overflow() noexcept { return {0, false}; }

    constexpr bool ok() const noexcept { return ok_; }
    constexpr std::uint64_t value() const noexcept { return v_; }
    // True when no step overflowed and the value is at most `limit`.
    constexpr bool fits(std::uint64_t limit) const noexcept { return ok_ && v_ <= limit; }

    friend constexpr Checked operator+(Checked a, Checked b) noexcept {
        if (!a.ok_ || !b.ok_ || a.v_ > max - b.v_) return overflow();
        return a.v_ + b.v_;
    }
    friend constexpr Checked operator-(Checked a, Checked b) noexcept {
        if (!a.ok_ || !b.ok_ || a.v_ < b.v_) return overflow();
        return a.v_ - b.v_;
    }
    friend constexpr Checked operator*(Checked a, Checked b) noexcept {
        if (!a.ok_ || !b.ok_ || (a.v_ != 0 && b.v_ > max / a.v_)) return overflow();
        return a.v_ * b.v_;
    }

private:
    static constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    constexpr Checked(std::uint64_t v, bool ok) noexcept : v_(v), ok_(ok) {}
    std::uint64_t v_;
    bool ok_ = true;
};

constexpr std::uint64_t half_up(std::uint64_t x) noexcept { return x / 2 + x % 2; }

constexpr std::uint64_t magnitude(std::int32_t pitch) noexcept {
    return pitch < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(pitch))
                     : static_cast<std::uint64_t>(pitch);
}

using C = SubtypeClass;

bool is_biplanar(C c) noexcept { return c == C::Nv12 || c == C::P010; }
bool is_triplanar(C c) noexcept { return c == C::I420 || c == C::Yv12; }

// Bytes of one interleaved chroma row of the packed NV12 / P010 frame (the
// three-plane classes come out as NV12).
std::uint64_t chroma_row_bytes(C c, std::uint32_t w) noexcept { return (c == C::P010 ? 4 : 2) * half_up(w); }

void append(std::vector<std::uint8_t>& out, const std::uint8_t* src, std::uint64_t n) {
    out.insert(out.end(), src, src + n);
}

// `rows` rows of `row` bytes, `pitch` apart (pitch > 0), as one block when the
// rows are back to back.
void append_rows(std::vector<std::uint8_t>& out, const std::uint8_t* src, std::uint64_t pitch, std::uint64_t row,
                 std::uint64_t rows) {
    if (pitch == row) {
        append(out, src, row * rows);
        return;
    }
    for (std::uint64_t r = 0; r < rows; ++r) append(out, src + r * pitch, row);
}

// Drivers often allocate the luma plane with the height rounded up to a
// macroblock multiple (1080 → 1088) and put the chroma after the padding.
// Such a buffer has 1.5 × the padded height in rows; a small excess over h
// (up to 64 rows) is taken as that padding, anything else as no padding.
std::uint64_t padded_luma_rows(std::uint64_t pitch, std::size_t available, std::uint32_t h) noexcept {
    const std::uint64_t rows = available / pitch;
    const std::uint64_t v = rows / 3 * 2 + rows % 3 * 2 / 3;  // ⌊rows ÷ 1.5⌋ without overflow
    return (v > h && v <= std::uint64_t{h} + 64) ? v : std::uint64_t{h};
}

void copy_biplanar(const std::uint8_t* first, std::uint64_t pitch, std::size_t available, C cls, std::uint32_t w,
                   std::uint32_t h, std::uint64_t packed, std::vector<std::uint8_t>& out) {
    const std::uint64_t luma_row = row_bytes(cls, w);
    const std::uint64_t chroma_row = chroma_row_bytes(cls, w);
    const std::uint64_t chroma_rows = half_up(h);
    const std::uint64_t v = padded_luma_rows(pitch, available, h);
    // A row as short as the luma row lacks the last chroma pair of an odd
    // width; what the buffer has is copied, the rest padded per row.
    const std::uint64_t chroma_copy = std::min(pitch, chroma_row);

    const Checked need = (Checked(chroma_rows) + v - 1) * pitch + chroma_copy;
    if (!need.fits(available)) return;

    out.reserve(out.size() + packed);
    append_rows(out, first, pitch, luma_row, h);
    const std::uint8_t* chroma = first + v * pitch;
    if (chroma_copy == chroma_row) {
        append_rows(out, chroma, pitch, chroma_row, chroma_rows);
    } else {
        for (std::uint64_t r = 0; r < chroma_rows; ++r) {
            append(out, chroma + r * pitch, chroma_copy);
            out.insert(out.end(), chroma_row - chroma_copy, std::uint8_t{0x80});
        }
    }
}

// U and V rows into one row of (U, V) pairs. Written with SSE2 (part of
// every x86-64 CPU) rather than left to the auto-vectoriser, which gave
// anything from 1.2x to 4x the time of a memcpy depending on -O2 or -O3.
void interleave(std::uint8_t* d, const std::uint8_t* u, const std::uint8_t* v, std::uint64_t pairs) noexcept {
    std::uint64_t i = 0;
#if TM_HAVE_SSE2
    for (; i + 16 <= pairs; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_unpacklo_epi8(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i + 16), _mm_unpackhi_epi8(a, b));
    }
#endif
    for (; i < pairs; ++i) {
        d[2 * i] = u[i];
        d[2 * i + 1] = v[i];
    }
}

// I420 / IYUV (U plane first) and YV12 (V plane first) into NV12. The chroma
// planes have half the luma pitch and half the (padded) luma rows.
void copy_triplanar(const std::uint8_t* first, std::uint64_t pitch, std::size_t available, C cls, std::uint32_t w,
                    std::uint32_t h, std::uint64_t packed, std::vector<std::uint8_t>& out) {
    const std::uint64_t v = padded_luma_rows(pitch, available, h);
    const std::uint64_t chroma_pitch = pitch / 2;
    const std::uint64_t pairs = half_up(w);
    const std::uint64_t chroma_rows = half_up(h);
    const Checked plane1 = Checked(v) * pitch;
    const Checked plane2 = plane1 + Checked(chroma_pitch) * half_up(v);

    const Checked need = Checked(pairs) + Checked(chroma_pitch) * (chroma_rows - 1) + plane2;
    if (!need.fits(available)) return;

    out.reserve(out.size() + packed);
    append_rows(out, first, pitch, w, h);

    const std::uint8_t* u = first + (cls == C::I420 ? plane1 : plane2).value();
    const std::uint8_t* vp = first + (cls == C::I420 ? plane2 : plane1).value();
    const std::size_t start = out.size();
    out.resize(start + 2 * pairs * chroma_rows);  // within the reserved capacity
    for (std::uint64_t r = 0; r < chroma_rows; ++r)
        interleave(out.data() + start + r * 2 * pairs, u + r * chroma_pitch, vp + r * chroma_pitch, pairs);
}

void copy_one_plane(const std::uint8_t* first, std::int32_t pitch, std::size_t available, C cls, std::uint32_t w,
                    std::uint32_t h, std::uint64_t packed, std::vector<std::uint8_t>& out) {
    const std::uint64_t row = row_bytes(cls, w);
    const std::uint64_t step = magnitude(pitch);
    const Checked need = Checked(h - 1) * step + row;
    if (!need.fits(available)) return;

    out.reserve(out.size() + packed);
    if (pitch > 0) {
        append_rows(out, first, step, row, h);
        return;
    }
    // Bottom-up: the first scan line is the last row in memory; walking back
    // from it turns the picture upright.
    for (std::uint64_t r = 0; r < h; ++r) append(out, first - r * step, row);
}

}  // namespace

std::uint64_t row_bytes(SubtypeClass subtype_class, std::uint32_t w) noexcept {
    switch (subtype_class) {
    case C::Nv12:
    case C::I420:
    case C::Yv12: return w;
    case C::P010: return 2 * std::uint64_t{w};
    case C::Yuy2:
    case C::Uyvy: return 4 * half_up(w);
    case C::Rgb32: return 4 * std::uint64_t{w};
    }
    return 0;  // a value no class names: no row, so no frame
}

std::uint64_t packed_size(SubtypeClass subtype_class, std::uint32_t w, std::uint32_t h) noexcept {
    const std::uint64_t row = row_bytes(subtype_class, w);
    if (row == 0 || h == 0) return 0;
    Checked size = Checked(row) * h;
    if (is_biplanar(subtype_class) || is_triplanar(subtype_class)) {
        size = size + Checked(chroma_row_bytes(subtype_class, w)) * half_up(h);
    }
    return size.ok() ? size.value() : 0;
}

std::size_t bytes_available(std::size_t scan0_offset, std::size_t length, std::int32_t pitch, std::uint32_t h) noexcept {
    if (scan0_offset > length) return 0;
    if (pitch >= 0) return length - scan0_offset;
    const std::uint64_t before = h == 0 ? 0 : std::uint64_t{h - 1} * magnitude(pitch);
    if (before > scan0_offset) return 0;
    return length - (scan0_offset - before);
}

void copy_planes(const std::uint8_t* first, std::int32_t pitch, std::size_t available, SubtypeClass subtype_class,
                 std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& out) {
    const std::uint64_t packed = packed_size(subtype_class, w, h);
    if (packed == 0 || first == nullptr) return;
    if (magnitude(pitch) < row_bytes(subtype_class, w)) return;

    if (is_biplanar(subtype_class) || is_triplanar(subtype_class)) {
        // Planar data bottom-up would put the chroma before the luma; no
        // capture path produces that, so it is refused rather than guessed.
        if (pitch <= 0) return;
        const auto p = static_cast<std::uint64_t>(pitch);
        if (is_biplanar(subtype_class))
            copy_biplanar(first, p, available, subtype_class, w, h, packed, out);
        else
            copy_triplanar(first, p, available, subtype_class, w, h, packed, out);
        return;
    }
    copy_one_plane(first, pitch, available, subtype_class, w, h, packed, out);
}

}  // namespace tallowmere
