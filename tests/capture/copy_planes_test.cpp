#include "capture/copy_planes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tallowmere {
namespace {

using C = SubtypeClass;
constexpr C kNv12 = C::Nv12, kP010 = C::P010, kYuy2 = C::Yuy2, kUyvy = C::Uyvy, kI420 = C::I420, kYv12 = C::Yv12,
            kRgb32 = C::Rgb32;
// Values no class names: the copy must make nothing of them rather than
// guess a layout.
constexpr C kStray7 = static_cast<C>(7), kStray255 = static_cast<C>(255);

// A buffer of `rows` rows of `pitch` bytes (plus `extra` bytes) whose every
// byte says which row and column it was taken from.
struct Buffer {
    Buffer(std::size_t pitch_, std::size_t rows, std::size_t extra = 0) : bytes(pitch_ * rows + extra), pitch(pitch_) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = mark(i / pitch, i % pitch);
    }
    static std::uint8_t mark(std::size_t row, std::size_t col) {
        return static_cast<std::uint8_t>((row * 31 + col * 7 + 1) & 0xFF);
    }
    const std::uint8_t* row(std::size_t r) const { return bytes.data() + r * pitch; }

    std::vector<std::uint8_t> bytes;
    std::size_t pitch;
};

std::vector<std::uint8_t> copy(const std::uint8_t* first, std::int32_t pitch, std::size_t available, C cls,
                               std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out;
    copy_planes(first, pitch, available, cls, w, h, out);
    return out;
}

// Output row `r` (of `len` bytes, starting at `offset`) equals buffer row `src_row`.
::testing::AssertionResult row_from(const std::vector<std::uint8_t>& out, std::size_t offset, std::size_t len,
                                    const Buffer& b, std::size_t src_row) {
    if (offset + len > out.size()) return ::testing::AssertionFailure() << "output too short";
    for (std::size_t c = 0; c < len; ++c)
        if (out[offset + c] != b.row(src_row)[c])
            return ::testing::AssertionFailure() << "byte " << c << " is not from buffer row " << src_row;
    return ::testing::AssertionSuccess();
}

TEST(PackedSize, PerClass) {
    struct Case {
        C cls;
        std::uint32_t w, h;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {kNv12, 1920, 1080, 1920 * 1080 * 3 / 2},
        {kNv12, 1281, 721, 1281 * 721 + 1282 * 361},
        {kI420, 1281, 721, 1281 * 721 + 1282 * 361},  // I420 and YV12 come out as NV12
        {kYv12, 1920, 1080, 1920 * 1080 * 3 / 2},
        {kP010, 1920, 1080, 1920 * 1080 * 3},
        {kP010, 3, 3, 2 * 3 * 3 + 4 * 2 * 2},
        {kYuy2, 1281, 720, 4 * 641 * 720},
        {kUyvy, 1920, 1080, 1920 * 1080 * 2},
        {kRgb32, 1920, 1080, 1920 * 1080 * 4},
        {kNv12, 0, 1080, 0},
        {kRgb32, 1920, 0, 0},
        {kStray7, 1920, 1080, 0},
        {kStray255, 1920, 1080, 0},
        // Sizes beyond 64 bits are no frame, not a wrapped small number.
        {kRgb32, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {kYuy2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {kP010, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {kNv12, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        // Just below 2^64 still is a size; 2^64 is not.
        {kRgb32, 0x80000000u, 0x7FFFFFFFu, 0x200000000ull * 0x7FFFFFFFull},
        {kRgb32, 0x80000000u, 0x80000000u, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(packed_size(c.cls, c.w, c.h), c.expected) << "class " << int(c.cls) << " " << c.w << "x" << c.h;
}

TEST(BytesAvailable, FromTheFirstScanLine) {
    struct Case {
        std::size_t offset, length;
        std::int32_t pitch;
        std::uint32_t h;
        std::size_t expected;
    };
    const Case cases[] = {
        {0, 3110400, 1920, 1080, 3110400},
        {100, 1000, 16, 10, 900},  // a scan line inside the range: the bytes after it
        {1001, 1000, 16, 10, 0},   // a scan line beyond the range
        // Bottom-up RGB32 as Wine's 2D buffer reports it (first scan line =
        // start + 1079·7680): the whole length.
        {1079 * 7680, 1080 * 7680, -7680, 1080, 1080 * 7680},
        {767 * 5504, 4227072, -5504, 768, 4227072},
        // Bottom-up with spare rows before the picture: counted from the
        // picture's top-most row in memory.
        {9 * 16, 10 * 16, -16, 5, 10 * 16 - 5 * 16},
        // Bottom-up whose rows would start before the range: nothing.
        {3 * 16, 10 * 16, -16, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytes_available(c.offset, c.length, c.pitch, c.h), c.expected)
            << c.offset << " " << c.length << " " << c.pitch << " " << c.h;
}

// A 1080p NV12 buffer allocated with 1088 luma rows keeps its chroma after
// the padding: taking it from row 1080 would show 8 rows of luma padding as
// colour.
TEST(CopyPlanes, Nv12ChromaAfterPaddedLuma) {
    const Buffer b(1920, 1088 + 544);
    ASSERT_NE(Buffer::mark(1080, 0), Buffer::mark(1088, 0));
    const auto out = copy(b.bytes.data(), 1920, b.bytes.size(), kNv12, 1920, 1080);
    ASSERT_EQ(out.size(), packed_size(kNv12, 1920, 1080));
    for (std::size_t r = 0; r < 1080; ++r) ASSERT_TRUE(row_from(out, r * 1920, 1920, b, r)) << r;
    for (std::size_t r = 0; r < 540; ++r) ASSERT_TRUE(row_from(out, 1920 * 1080 + r * 1920, 1920, b, 1088 + r)) << r;
}

// Which buffer row the chroma plane is taken from, by the rows the buffer
// holds: up to 64 rows of luma padding are recognised, more is not padding.
TEST(CopyPlanes, Nv12ChromaStartRow) {
    struct Case {
        std::size_t rows;  // rows of `pitch` bytes in the buffer
        std::size_t chroma_row;
    };
    const Case cases[] = {
        {12, 8},               // exact: 8 + 4
        {13, 8},               // ⌊13 / 1.5⌋ = 8: no padding
        {15, 10},              // ⌊15 / 1.5⌋ = 10
        {24, 16},  {108, 72},  // 8 + 64 rows: still padding
        {109, 72},             // ⌊72.7⌋
        {110, 8},              // ⌊73.3⌋ = 73 > 8 + 64: not padding
        {400, 8},
    };
    for (const Case& c : cases) {
        const Buffer b(8, c.rows);
        const auto out = copy(b.bytes.data(), 8, b.bytes.size(), kNv12, 8, 8);
        ASSERT_EQ(out.size(), 96u) << c.rows;
        for (std::size_t r = 0; r < 4; ++r)
            EXPECT_TRUE(row_from(out, 64 + r * 8, 8, b, c.chroma_row + r)) << c.rows << " row " << r;
    }
}

// The required length is (⌈h/2⌉ + V − 1)·pitch + min(pitch, C): one byte less
// and nothing is copied (the frame is dropped, never half-filled).
TEST(CopyPlanes, Nv12TooShortCopiesNothing) {
    const std::size_t need = (540 + 1080 - 1) * 1920 + 1920;
    const Buffer b(1920, 1620);
    ASSERT_EQ(need, b.bytes.size());
    struct Case {
        std::size_t available;
        bool complete;
    };
    const Case cases[] = {{need, true}, {need - 1, false}, {1920 * 1080, false}, {0, false}};
    for (const Case& c : cases) {
        const auto out = copy(b.bytes.data(), 1920, c.available, kNv12, 1920, 1080);
        EXPECT_EQ(out.size(), c.complete ? packed_size(kNv12, 1920, 1080) : 0u) << c.available;
    }
}

// Odd width 1281: luma rows of 1281 bytes, chroma rows of 1282 (641 pairs).
// With a 64-byte aligned pitch the buffer holds the whole chroma row; with a
// pitch of exactly the width it lacks the last byte of every chroma row,
// which is padded with neutral chroma in place (not at the end of the plane,
// which would shift every following row).
TEST(CopyPlanes, Nv12OddWidth) {
    struct Case {
        std::int32_t pitch;
        std::size_t chroma_copied;
    };
    const Case cases[] = {{1344, 1282}, {1282, 1282}, {1281, 1281}};
    for (const Case& c : cases) {
        const auto p = static_cast<std::size_t>(c.pitch);
        const Buffer b(p, 720 + 360);
        const auto out = copy(b.bytes.data(), c.pitch, b.bytes.size(), kNv12, 1281, 720);
        ASSERT_EQ(out.size(), 1281u * 720 + 1282u * 360) << c.pitch;
        for (std::size_t r = 0; r < 720; ++r) ASSERT_TRUE(row_from(out, r * 1281, 1281, b, r));
        for (std::size_t r = 0; r < 360; ++r) {
            const std::size_t at = 1281 * 720 + r * 1282;
            ASSERT_TRUE(row_from(out, at, c.chroma_copied, b, 720 + r)) << c.pitch << " row " << r;
            if (c.chroma_copied < 1282) ASSERT_EQ(out[at + 1281], 0x80) << c.pitch << " row " << r;
        }
    }
}

// P010: 16-bit samples, chroma rows of 4·⌈w/2⌉ bytes, padded when the
// pitch is only the luma row.
TEST(CopyPlanes, P010) {
    struct Case {
        std::int32_t pitch;
        std::size_t chroma_copied;
    };
    const Case cases[] = {{8, 8}, {6, 6}, {64, 8}};
    for (const Case& c : cases) {
        const auto p = static_cast<std::size_t>(c.pitch);
        const Buffer b(p, 3 + 2);
        const auto out = copy(b.bytes.data(), c.pitch, b.bytes.size(), kP010, 3, 3);
        ASSERT_EQ(out.size(), 3u * 6 + 2u * 8) << c.pitch;
        for (std::size_t r = 0; r < 3; ++r) EXPECT_TRUE(row_from(out, r * 6, 6, b, r));
        for (std::size_t r = 0; r < 2; ++r) {
            EXPECT_TRUE(row_from(out, 18 + r * 8, c.chroma_copied, b, 3 + r)) << c.pitch;
            for (std::size_t i = c.chroma_copied; i < 8; ++i) EXPECT_EQ(out[18 + r * 8 + i], 0x80);
        }
    }
    // 1080p P010 with 1088 padded rows, as NV12.
    const Buffer big(3840, 1088 + 544);
    const auto out = copy(big.bytes.data(), 3840, big.bytes.size(), kP010, 1920, 1080);
    ASSERT_EQ(out.size(), packed_size(kP010, 1920, 1080));
    EXPECT_TRUE(row_from(out, 3840 * 1080, 3840, big, 1088));
}

// I420 and IYUV carry U before V, YV12 the reverse; both become NV12 with
// U first in every pair. The chroma planes have half the luma pitch and
// follow the (possibly padded) luma plane.
TEST(CopyPlanes, ThreePlanesToNv12) {
    struct Case {
        C cls;
        std::uint32_t w, h;
        std::int32_t pitch;
        std::size_t luma_rows;  // V: rows of the luma plane in the buffer
    };
    const Case cases[] = {
        {kI420, 4, 4, 4, 4},         {kYv12, 4, 4, 4, 4}, {kI420, 6, 4, 16, 4},  // padded pitch: chroma pitch 8
        {kYv12, 8, 8, 8, 16},                                                    // padded luma height
        {kI420, 640, 480, 640, 480},
    };
    for (const Case& c : cases) {
        const std::size_t p = static_cast<std::size_t>(c.pitch);
        const std::size_t cp = p / 2;
        const std::size_t crows = (c.luma_rows + 1) / 2;
        std::vector<std::uint8_t> buf(p * c.luma_rows + 2 * cp * crows);
        for (std::size_t i = 0; i < p * c.luma_rows; ++i) buf[i] = static_cast<std::uint8_t>(i % 97);
        std::uint8_t* first_plane = buf.data() + p * c.luma_rows;
        std::uint8_t* second_plane = first_plane + cp * crows;
        for (std::size_t i = 0; i < cp * crows; ++i) {
            first_plane[i] = static_cast<std::uint8_t>(0x10 + i % 13);
            second_plane[i] = static_cast<std::uint8_t>(0xA0 + i % 17);
        }
        const std::uint8_t* u = c.cls == kI420 ? first_plane : second_plane;
        const std::uint8_t* v = c.cls == kI420 ? second_plane : first_plane;

        const auto out = copy(buf.data(), c.pitch, buf.size(), c.cls, c.w, c.h);
        ASSERT_EQ(out.size(), packed_size(kNv12, c.w, c.h)) << c.w << "x" << c.h;
        for (std::size_t r = 0; r < c.h; ++r)
            for (std::size_t x = 0; x < c.w; ++x) ASSERT_EQ(out[r * c.w + x], buf[r * p + x]) << r << "," << x;
        const std::size_t pairs = (c.w + 1) / 2;
        const std::uint8_t* chroma = out.data() + std::size_t{c.w} * c.h;
        for (std::size_t r = 0; r < (c.h + 1) / 2; ++r)
            for (std::size_t i = 0; i < pairs; ++i) {
                ASSERT_EQ(chroma[r * 2 * pairs + 2 * i], u[r * cp + i]) << "U " << r << "," << i;
                ASSERT_EQ(chroma[r * 2 * pairs + 2 * i + 1], v[r * cp + i]) << "V " << r << "," << i;
            }
    }
}

TEST(CopyPlanes, ThreePlanesTooShort) {
    // 4x4 I420, pitch 4: the last V byte lies at 16 + 4 + 3.
    std::vector<std::uint8_t> buf(24, 1);
    EXPECT_EQ(copy(buf.data(), 4, 24, kI420, 4, 4).size(), 24u);
    EXPECT_TRUE(copy(buf.data(), 4, 23, kI420, 4, 4).empty());
    EXPECT_TRUE(copy(buf.data(), 4, 23, kYv12, 4, 4).empty());
}

// A planar frame with a negative pitch would have its chroma before its
// luma; no path produces one, and guessing would read outside the buffer.
TEST(CopyPlanes, PlanarRejectsNonPositivePitch) {
    const Buffer b(64, 200);
    const std::uint8_t* last_row = b.row(199);
    for (C cls : {kNv12, kP010, kI420, kYv12}) {
        EXPECT_TRUE(copy(last_row, -64, b.bytes.size(), cls, 16, 16).empty()) << int(cls);
        EXPECT_TRUE(copy(b.bytes.data(), 0, b.bytes.size(), cls, 16, 16).empty()) << int(cls);
    }
}

// One-plane classes, top-down and bottom-up. Bottom-up rows are read from
// the first scan line backwards, so the picture comes out upright: output
// row 0 is the top row, which is the last row in memory.
TEST(CopyPlanes, OnePlane) {
    struct Case {
        C cls;
        std::uint32_t w, h;
        std::int32_t pitch;
        std::size_t row;  // packed row bytes
    };
    const Case cases[] = {
        {kRgb32, 4, 3, 16, 16},  {kRgb32, 4, 3, 32, 16}, {kRgb32, 4, 3, -16, 16},
        {kRgb32, 5, 7, -64, 20}, {kYuy2, 5, 4, 12, 12},  {kYuy2, 5, 4, 16, 12},
        {kUyvy, 6, 2, 12, 12},   {kUyvy, 6, 2, -12, 12}, {kRgb32, 1366, 768, -5504, 5464},
    };
    for (const Case& c : cases) {
        const std::size_t step = static_cast<std::size_t>(c.pitch < 0 ? -c.pitch : c.pitch);
        const Buffer b(step, c.h);
        // The top row: the first row in memory top-down, the last bottom-up.
        const std::uint8_t* first = c.pitch < 0 ? b.row(c.h - 1) : b.row(0);
        const auto out = copy(first, c.pitch, b.bytes.size(), c.cls, c.w, c.h);
        ASSERT_EQ(out.size(), c.row * c.h) << int(c.cls) << " " << c.pitch;
        for (std::size_t r = 0; r < c.h; ++r) {
            const std::size_t src = c.pitch < 0 ? c.h - 1 - r : r;
            ASSERT_TRUE(row_from(out, r * c.row, c.row, b, src)) << c.pitch << " row " << r;
        }
    }
}

TEST(CopyPlanes, OnePlaneBounds) {
    struct Case {
        C cls;
        std::uint32_t w, h;
        std::int32_t pitch;
        std::size_t available;
        bool complete;
    };
    const Case cases[] = {
        {kRgb32, 4, 3, 32, 2 * 32 + 16, true},  // the last row needs only its own bytes
        {kRgb32, 4, 3, 32, 2 * 32 + 15, false},
        {kRgb32, 4, 3, -32, 2 * 32 + 16, true},
        {kRgb32, 4, 3, -32, 2 * 32 + 15, false},
        {kRgb32, 4, 3, 15, 1000, false},  // pitch below the row
        {kRgb32, 4, 3, -15, 1000, false},
        {kYuy2, 5, 2, 10, 1000, false},  // 2·w is not enough for odd w: 4·⌈w/2⌉
        {kYuy2, 5, 2, 12, 24, true},
        {kYuy2, 5, 2, 12, 23, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buf(c.available, 7);
        const std::size_t step = static_cast<std::size_t>(c.pitch < 0 ? -c.pitch : c.pitch);
        const std::size_t back = std::size_t{c.h - 1} * step;
        const std::uint8_t* first = c.pitch < 0 && back <= buf.size() ? buf.data() + back : buf.data();
        const auto out = copy(first, c.pitch, c.available, c.cls, c.w, c.h);
        EXPECT_EQ(out.size(), c.complete ? packed_size(c.cls, c.w, c.h) : 0u)
            << int(c.cls) << " pitch " << c.pitch << " available " << c.available;
    }
}

TEST(CopyPlanes, NothingForEmptyOrUnknown) {
    const Buffer b(64, 64);
    EXPECT_TRUE(copy(b.bytes.data(), 64, b.bytes.size(), kNv12, 16, 0).empty());
    EXPECT_TRUE(copy(b.bytes.data(), 64, b.bytes.size(), kNv12, 0, 16).empty());
    EXPECT_TRUE(copy(b.bytes.data(), 64, b.bytes.size(), kStray7, 16, 16).empty());
    EXPECT_TRUE(copy(nullptr, 64, 0, kRgb32, 16, 16).empty());
}

// The vector keeps its capacity from frame to frame: once it has held a
// frame of a size, copying the next one of that size does not allocate.
TEST(CopyPlanes, ReusesCapacity) {
    const Buffer b(1920, 1620);
    std::vector<std::uint8_t> out;
    copy_planes(b.bytes.data(), 1920, b.bytes.size(), kNv12, 1920, 1080, out);
    const std::uint8_t* storage = out.data();
    const std::size_t capacity = out.capacity();
    EXPECT_EQ(capacity, out.size());  // reserved once, exactly
    for (int i = 0; i < 3; ++i) {
        out.clear();
        copy_planes(b.bytes.data(), 1920, b.bytes.size(), kNv12, 1920, 1080, out);
        EXPECT_EQ(out.data(), storage);
        EXPECT_EQ(out.capacity(), capacity);
    }
}

}  // namespace
}  // namespace tallowmere
