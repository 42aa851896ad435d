// The test picture. Every row of the picture is one of a few kinds (bars,
// block in the first or second field position, counter), so each kind is
// converted into the target layout once per frame and then copied row by
// row: a 3840x2160 P010 frame costs a few milliseconds, not a per-pixel loop.
#include "test_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tallowmere::vcard {

namespace {

// These two entries follow the eight bars, so one byte per pixel can name any colour and a row is
// laid out before the target format matters.
constexpr std::uint8_t kWhite100 = 8;
constexpr std::uint8_t kBlack = 9;

// R'G'B' of the bars, as multiples of 0.75.
constexpr std::array<std::array<int, 3>, 8> kBars{{
    {1, 1, 1},
    {1, 1, 0},
    {0, 1, 1},
    {0, 1, 0},
    {1, 0, 1},
    {1, 0, 0},
    {0, 0, 1},
    {0, 0, 0},
}};

// Rounds halves up, then clamps to 0..max. The clamp matters at the top of full range: Cb of pure
// blue in 8 bits is 128 + 127.5, which rounds to 256, becomes 255 here, and would wrap to 0 in a
// byte.
std::uint16_t quantise(double v, double max) {
    const double r = std::floor(v + 0.5);
    return static_cast<std::uint16_t>(std::clamp(r, 0.0, max));
}

Code encode(double r, double g, double b, double kr, double kb, int bits, bool full) {
    const double kg = 1.0 - kr - kb;
    const double y = kr * r + kg * g + kb * b;
    // The divisor scales the colour difference to -0.5..0.5. For pure blue y equals kb, so pb is
    // (1 - kb) / (2 * (1 - kb)) = 0.5; any grey gives 0.
    const double pb = (b - y) / (2.0 * (1.0 - kb));
    const double pr = (r - y) / (2.0 * (1.0 - kr));
    const double scale = static_cast<double>(1 << (bits - 8));  // 1 for 8 bits, 4 for 10
    const double max = static_cast<double>((1 << bits) - 1);
    const double mid = static_cast<double>(1 << (bits - 1));
    // Full range spreads luma over 0..max and centres chroma on mid, so a grey has 128 in 8 bits
    // and 512 in 10.
    if (full) return {quantise(max * y, max), quantise(mid + max * pb, max), quantise(mid + max * pr, max)};
    // Limited range puts white at 16 + 219 = 235 in 8 bits and 940 in 10. The scale is applied
    // before rounding, so 75 % white is 180 in 8 bits but 721 in 10, not 4 * 180.
    return {quantise(scale * (16.0 + 219.0 * y), max), quantise(scale * (128.0 + 224.0 * pb), max),
            quantise(scale * (128.0 + 224.0 * pr), max)};
}

// Converts rows of palette indices into the bytes of one picture layout.
class RowWriter {
public:
    RowWriter(PictureFormat f, std::uint32_t w, const Palette& p) : format_(f), w_(w), palette_(p) {}

    // Luma (or the only plane) of a row.
    void main_row(const std::uint8_t* idx, std::vector<std::uint8_t>& out) const {
        switch (format_) {
        case PictureFormat::Nv12:
        case PictureFormat::I420:
        case PictureFormat::Yv12:
            out.resize(w_);
            for (std::uint32_t x = 0; x < w_; ++x) out[x] = static_cast<std::uint8_t>(palette_[idx[x]].a);
            break;
        case PictureFormat::P010:
            out.resize(2 * std::size_t{w_});
            for (std::uint32_t x = 0; x < w_; ++x) put16(&out[2 * x], palette_[idx[x]].a);
            break;
        case PictureFormat::Yuy2:
        case PictureFormat::Uyvy: {
            // Two pixels share four bytes, and an odd width rounds up: w = 5 gives 3 pairs and 12
            // bytes, which the row's pitch must have room for.
            const std::uint32_t pairs = (w_ + 1) / 2;
            out.resize(4 * std::size_t{pairs});
            const bool yuy2 = format_ == PictureFormat::Yuy2;
            for (std::uint32_t k = 0; k < pairs; ++k) {
                const Code& c0 = palette_[idx[2 * k]];
                // With an odd width the last pair has no right pixel, so the left one is repeated:
                // for w = 5 and k = 2, index 5 becomes 4. Without the min this reads past the row.
                const Code& c1 = palette_[idx[std::min(2 * k + 1, w_ - 1)]];
                std::uint8_t* o = &out[4 * k];
                const auto y0 = static_cast<std::uint8_t>(c0.a), y1 = static_cast<std::uint8_t>(c1.a);
                const auto u = static_cast<std::uint8_t>(c0.b), v = static_cast<std::uint8_t>(c0.c);
                if (yuy2) {
                    o[0] = y0, o[1] = u, o[2] = y1, o[3] = v;
                } else {
                    o[0] = u, o[1] = y0, o[2] = v, o[3] = y1;
                }
            }
            break;
        }
        case PictureFormat::Rgb32:
            out.resize(4 * std::size_t{w_});
            for (std::uint32_t x = 0; x < w_; ++x) {
                const Code& c = palette_[idx[x]];
                std::uint8_t* o = &out[4 * x];
                // The bytes lie in memory as B, G, R and a filler of 255, the reverse of Code,
                // where a is R and c is B.
                o[0] = static_cast<std::uint8_t>(c.c), o[1] = static_cast<std::uint8_t>(c.b);
                o[2] = static_cast<std::uint8_t>(c.a), o[3] = 255;
            }
            break;
        case PictureFormat::Dummy: out.clear(); break;
        }
    }

    // Chroma of a 4:2:0 row: interleaved Cb,Cr (NV12, P010) into `a`, or Cb
    // into `a` and Cr into `b` (I420, YV12). Each chroma sample takes the
    // colour of its left luma pixel.
    void chroma_rows(const std::uint8_t* idx, std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b) const {
        // Rounded up so that the last column of an odd width has chroma too. Index 2 * k needs no
        // clamp here, since it is at most w - 1: for w = 5 the last one is 4.
        const std::uint32_t pairs = (w_ + 1) / 2;
        switch (format_) {
        case PictureFormat::Nv12:
            a.resize(2 * std::size_t{pairs});
            for (std::uint32_t k = 0; k < pairs; ++k) {
                a[2 * k] = static_cast<std::uint8_t>(palette_[idx[2 * k]].b);
                a[2 * k + 1] = static_cast<std::uint8_t>(palette_[idx[2 * k]].c);
            }
            break;
        case PictureFormat::P010:
            a.resize(4 * std::size_t{pairs});
            for (std::uint32_t k = 0; k < pairs; ++k) {
                put16(&a[4 * k], palette_[idx[2 * k]].b);
                put16(&a[4 * k + 2], palette_[idx[2 * k]].c);
            }
            break;
        case PictureFormat::I420:
        case PictureFormat::Yv12:
            a.resize(pairs);
            b.resize(pairs);
            for (std::uint32_t k = 0; k < pairs; ++k) {
                a[k] = static_cast<std::uint8_t>(palette_[idx[2 * k]].b);
                b[k] = static_cast<std::uint8_t>(palette_[idx[2 * k]].c);
            }
            break;
        // Packed and RGB formats carry everything in main_row's output, so both vectors are left
        // as they were.
        default: break;
        }
    }

private:
    // P010 keeps its 10 bits in the high bits of a little-endian 16-bit word.
    static void put16(std::uint8_t* o, std::uint16_t v10) {
        // For example 721 << 6 is 0xB440, stored as 0x40, 0xB4.
        const auto v = static_cast<std::uint16_t>(v10 << 6);
        o[0] = static_cast<std::uint8_t>(v & 0xff);
        o[1] = static_cast<std::uint8_t>(v >> 8);
    }

    PictureFormat format_;
    std::uint32_t w_;
    // Held by reference, so the palette must outlive the writer; draw_pattern keeps the writer
    // only for the length of one call.
    const Palette& palette_;
};

void copy_row(const Plane& p, std::uint32_t row, const std::vector<std::uint8_t>& bytes) {
    // The row is made signed before the multiplication so that a negative pitch steps backwards:
    // row 2 at pitch -7680 starts 15360 bytes before data.
    std::uint8_t* dst = p.data + static_cast<std::ptrdiff_t>(row) * p.pitch;
    // The length is that of the converted row, not the pitch, which is what leaves the padding
    // untouched.
    std::memcpy(dst, bytes.data(), bytes.size());
}

}  // namespace

Palette make_palette(PictureFormat format, std::uint32_t matrix, bool full_range) {
    Palette p{};
    // Rgb32 returns early because its entries are plain R, G, B levels and need no matrix or
    // range.
    if (format == PictureFormat::Rgb32) {
        for (std::size_t i = 0; i < kBars.size(); ++i) {
            const auto level = [&](int on) { return static_cast<std::uint16_t>(on ? 191 : 0); };  // 0.75 * 255
            p[i] = {level(kBars[i][0]), level(kBars[i][1]), level(kBars[i][2])};
        }
        p[kWhite100] = {255, 255, 255};
        p[kBlack] = {0, 0, 0};
        return p;
    }
    double kr = 0.2126, kb = 0.0722;  // BT.709
    if (matrix == 2 || matrix == 3) kr = 0.299, kb = 0.114;
    if (matrix == 4 || matrix == 5) kr = 0.2627, kb = 0.0593;
    const int bits = format == PictureFormat::P010 ? 10 : 8;
    for (std::size_t i = 0; i < kBars.size(); ++i) {
        p[i] = encode(0.75 * kBars[i][0], 0.75 * kBars[i][1], 0.75 * kBars[i][2], kr, kb, bits, full_range);
    }
    // White at full level stands out from the 75 % white bar: luma 235 against 180 in limited
    // 8-bit range.
    p[kWhite100] = encode(1.0, 1.0, 1.0, kr, kb, bits, full_range);
    p[kBlack] = encode(0.0, 0.0, 0.0, kr, kb, bits, full_range);
    return p;
}

// Even, so that the block's edges fall between chroma pairs and its colour does not bleed; at
// least 2 so that it stays visible in tiny pictures. A width of 720 gives 45, made 44.
std::uint32_t Geometry::block_width() const { return std::max<std::uint32_t>(2, (w / 16) & ~1u); }

// Even because block_x halves it for each field: a width of 1920 gives 60 pixels per frame, 30 per
// half-frame step.
std::uint32_t Geometry::block_step() const { return std::max<std::uint32_t>(2, (w / 32) & ~1u); }

std::uint32_t Geometry::block_x(std::uint64_t k) const {
    const std::uint32_t bw = block_width();
    // Also keeps travel above zero for the modulo below.
    if (w <= bw) return 0;
    const std::uint64_t travel = w - bw;
    // The block jumps back to the left before it would cross the right edge. For w = 1920 travel
    // is 1800, so k = 61 gives 1830 % 1800 = 30. For w = 720 the half step is 11, and k = 1 gives
    // 11, rounded down to 10 to stay on a chroma pair.
    return static_cast<std::uint32_t>((k * (block_step() / 2)) % travel) & ~1u;
}

void draw_pattern(const Picture& pic, const Palette& palette, std::uint64_t frame, FieldOrder order,
                  std::uint32_t from_row) {
    // An empty picture must stop here: the row code takes w - 1, which would wrap for w = 0.
    if (pic.format == PictureFormat::Dummy || pic.w == 0 || pic.h == 0) return;
    const Geometry g{pic.w, pic.h};
    const std::uint32_t w = pic.w;

    // Palette indices of the four row kinds.
    std::vector<std::uint8_t> bars(w), block_first(w, kBlack), block_second(w, kBlack), counter(w, kBlack);
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Each bar ends where the next begins, by the same formula, so rounding leaves no gaps:
        // for w = 100 the first two are [0, 12) and [12, 25). In very narrow pictures some bars
        // are simply empty.
        const std::uint32_t end = i == 7 ? w : g.bar_start(i + 1);
        std::fill(bars.begin() + g.bar_start(i), bars.begin() + end, static_cast<std::uint8_t>(i));
    }
    const auto put_block = [&](std::vector<std::uint8_t>& row, std::uint32_t x) {
        // The min matters for w = 1, where the block's minimum width of 2 exceeds the row.
        std::fill(row.begin() + x, row.begin() + std::min(w, x + g.block_width()), kWhite100);
    };
    put_block(block_first, g.block_x(2 * frame));
    put_block(block_second, g.block_x(2 * frame + 1));
    const auto count = static_cast<std::uint16_t>(frame & 0xffff);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // The highest bit is the leftmost cell: frame 5 (bits 2 and 0) lights cells 13 and 15. The
        // count starts again at 0 after 65535.
        if ((count >> (15 - i)) & 1u) {
            const std::uint32_t end = i == 15 ? w : g.cell_start(i + 1);
            std::fill(counter.begin() + g.cell_start(i), counter.begin() + end, kWhite100);
        }
    }

    // Row kinds: 0 bars, 1 block at the first-field position, 2 at the
    // second-field position, 3 counter. Even rows are the top field.
    enum Kind : std::size_t { kBars, kFirst, kSecond, kCounter };
    const auto kind_of = [&](std::uint32_t y) -> Kind {
        if (y < g.bars_end()) return kBars;
        if (y >= g.counter_start()) return kCounter;
        if (order == FieldOrder::Progressive) return kFirst;
        const bool top = y % 2 == 0;
        // The field shown first takes the earlier position. TopFirst gives even rows kFirst;
        // BottomFirst gives them kSecond and odd rows kFirst.
        return (order == FieldOrder::TopFirst) == top ? kFirst : kSecond;
    };

    struct Converted {
        std::vector<std::uint8_t> main, chroma_a, chroma_b;
    };
    const RowWriter writer(pic.format, w, palette);
    // Must stay in the order of Kind, whose values index conv below.
    const std::array<const std::vector<std::uint8_t>*, 4> indices{&bars, &block_first, &block_second, &counter};
    std::array<Converted, 4> conv;
    for (std::size_t k = 0; k < conv.size(); ++k) {
        writer.main_row(indices[k]->data(), conv[k].main);
        writer.chroma_rows(indices[k]->data(), conv[k].chroma_a, conv[k].chroma_b);
    }

    for (std::uint32_t y = from_row; y < pic.h; ++y) copy_row(pic.planes[0], y, conv[kind_of(y)].main);

    // Rounded up so that an odd last luma row has chroma: h = 5 needs 3 rows.
    const std::uint32_t chroma_rows = (pic.h + 1) / 2;
    // Rounded up to match the 2j >= from_row rule: from_row = 721 starts at chroma row 361, as row
    // 360 belongs to luma row 720, which is not redrawn.
    const std::uint32_t chroma_from = (from_row + 1) / 2;
    switch (pic.format) {
    case PictureFormat::Nv12:
    case PictureFormat::P010:
        for (std::uint32_t j = chroma_from; j < chroma_rows; ++j)
            copy_row(pic.planes[1], j, conv[kind_of(2 * j)].chroma_a);
        break;
    case PictureFormat::I420:
    case PictureFormat::Yv12: {
        // I420 keeps U before V in memory, YV12 V before U.
        const bool u_first = pic.format == PictureFormat::I420;
        for (std::uint32_t j = chroma_from; j < chroma_rows; ++j) {
            const Converted& c = conv[kind_of(2 * j)];
            // chroma_a holds Cb for both formats, so the plane order is settled here alone.
            copy_row(pic.planes[1], j, u_first ? c.chroma_a : c.chroma_b);
            copy_row(pic.planes[2], j, u_first ? c.chroma_b : c.chroma_a);
        }
        break;
    }
    default: break;
    }
}

}  // namespace tallowmere::vcard
