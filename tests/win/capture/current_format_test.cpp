// The current format read from real IMFMediaType objects.
#include <gtest/gtest.h>

#include <functional>

#include "capture/win/current_format.h"
#include "win/capture/fake_type_reader.h"

namespace tallowmere {
namespace {

using Microsoft::WRL::ComPtr;
using test::video_type;

// GoogleTest builds a new fixture object for each test, so mf_ exists before a test body runs and
// is destroyed only after the body's own media types and readers have been released.
class CurrentFormatWin : public ::testing::Test {
protected:
    test::MfStarted mf_;
};

// Builds an expected colour so that a table row names only what matters to it. With the last two
// arguments left out, the row expects no field order (nullopt) and square 1:1 pixels.
constexpr ColorInfo colour(Matrix m, bool full, Transfer t, std::optional<bool> interlaced = std::nullopt,
                           std::pair<std::uint32_t, std::uint32_t> aspect = {1, 1}) {
    return ColorInfo{m, full, t, interlaced, aspect};
}

TEST_F(CurrentFormatWin, EdgeCases) {
    // One row of the table. The attributes callback changes a type that already has its subtype,
    // size and 60/1 rate, and expected is the whole ColorInfo, so a row also catches a side effect
    // on a field it does not set.
    struct Case {
        const char* what;
        Guid subtype;
        UINT32 w, h;
        std::function<void(IMFMediaType*)> attributes;
        ColorInfo expected;
        // Kept last with a default, so that rows can leave it out; only the "interlace 7" row sets
        // it to true.
        bool mixed = false;
    };
    const auto none = [](IMFMediaType*) {};
    // Rows without a matrix pin the fallback: 720x480 gives Bt601 and 1280x720 gives Bt709, while
    // P010 with PQ, or BT.2020 primaries on NV12, gives Bt2020. RGB32 stays full range even when
    // the type says 16-235. A pixel aspect with a zero in it, 0:0 or 10:0, becomes 1:1, but 10:11
    // is kept.
    const Case cases[] = {
        {"720x480 without matrix", subtype_nv12, 720, 480, none, colour(Matrix::Bt601, false, Transfer::Sdr)},
        {"1280x720 without matrix", subtype_nv12, 1280, 720, none, colour(Matrix::Bt709, false, Transfer::Sdr)},
        {"P010 transfer 15", subtype_p010, 3840, 2160,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_2084); },
         colour(Matrix::Bt2020, false, Transfer::Pq)},
        {"matrix 3 (SMPTE 240M)", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_SMPTE240M); },
         colour(Matrix::Bt601, false, Transfer::Sdr)},
        {"matrix 1 with transfer 16", subtype_p010, 3840, 2160,
         [](IMFMediaType* t) {
             // An explicit matrix wins over what the rest of the type suggests. The PQ row above
             // sets no matrix and gets Bt2020; this one has the same subtype and size and an HDR
             // transfer too, yet keeps Bt709.
             t->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT709);
             t->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_HLG);
         },
         colour(Matrix::Bt709, false, Transfer::Hlg)},
        {"BT.2020 primaries", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT2020); },
         colour(Matrix::Bt2020, false, Transfer::Sdr)},
        {"nominal range 0-255", subtype_yuy2, 1920, 1080,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_0_255); },
         colour(Matrix::Bt709, true, Transfer::Sdr)},
        {"RGB32 with nominal range 16-235", subtype_rgb32, 1920, 1080,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235); },
         colour(Matrix::Bt709, true, Transfer::Sdr)},
        {"pixel aspect 0:0", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { MFSetAttributeRatio(t, MF_MT_PIXEL_ASPECT_RATIO, 0, 0); },
         colour(Matrix::Bt709, false, Transfer::Sdr)},
        {"pixel aspect 10:0", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { MFSetAttributeRatio(t, MF_MT_PIXEL_ASPECT_RATIO, 10, 0); },
         colour(Matrix::Bt709, false, Transfer::Sdr)},
        {"pixel aspect 10:11", subtype_nv12, 720, 480,
         [](IMFMediaType* t) { MFSetAttributeRatio(t, MF_MT_PIXEL_ASPECT_RATIO, 10, 11); },
         colour(Matrix::Bt601, false, Transfer::Sdr, std::nullopt, {10, 11})},
        {"interlace 3", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_FieldInterleavedUpperFirst); },
         colour(Matrix::Bt709, false, Transfer::Sdr, true)},
        {"interlace 4", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_FieldInterleavedLowerFirst); },
         colour(Matrix::Bt709, false, Transfer::Sdr, false)},
        {"interlace 5", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_FieldSingleUpper); },
         colour(Matrix::Bt709, false, Transfer::Sdr)},
        {"interlace 7", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_MixedInterlaceOrProgressive); },
         colour(Matrix::Bt709, false, Transfer::Sdr), true},
        // An attribute of the wrong type is a failed read: the default applies.
        {"matrix stored as UINT64", subtype_nv12, 720, 480, [](IMFMediaType* t) { t->SetUINT64(MF_MT_YUV_MATRIX, 1); },
         colour(Matrix::Bt601, false, Transfer::Sdr)},
        {"interlace stored as a double", subtype_nv12, 1920, 1080,
         [](IMFMediaType* t) { t->SetDouble(MF_MT_INTERLACE_MODE, 3.0); }, colour(Matrix::Bt709, false, Transfer::Sdr)},
    };
    // The interlace rows show three outcomes: mode 3 gives true and mode 4 false, mode 5 gives no
    // value, and mode 7 gives no value as well but raises mixed_interlace. All rows share the
    // checks below, so each message carries c.what to tell which row failed.
    for (const Case& c : cases) {
        auto t = video_type(c.subtype, c.w, c.h, 60, 1);
        // Runs after video_type has filled the type and before the format is read, so a row's
        // attributes are what current_format_of sees.
        c.attributes(t.Get());
        const std::optional<CurrentFormat> f = current_format_of(t.Get());
        // Has to be an ASSERT because the lines below dereference f. It ends the whole test at the
        // first row without a format, whereas a failed EXPECT lets the remaining rows run.
        ASSERT_TRUE(f) << c.what;
        EXPECT_EQ(f->width, c.w) << c.what;
        EXPECT_EQ(f->height, c.h) << c.what;
        EXPECT_EQ(f->colour, c.expected) << c.what << ": " << to_diag(f->colour);
        EXPECT_EQ(f->mixed_interlace, c.mixed) << c.what;
    }
}

TEST_F(CurrentFormatWin, StrideAndClass) {
    auto t = video_type(subtype_rgb32, 1366, 768, 60, 1);
    t->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(-5464));  // bottom-up, as Media Foundation stores it
    const auto f = current_format_of(t.Get());
    ASSERT_TRUE(f);
    // The attribute is an unsigned 32-bit value, so -5464 (1366 pixels of 4 bytes, negated) is
    // stored as 4294961832. The reading has to turn it back into a signed number, or a bottom-up
    // picture would look like one with an enormous stride.
    EXPECT_EQ(f->default_stride, -5464);
    EXPECT_EQ(f->subtype_class, SubtypeClass::Rgb32);

    auto i420 = video_type(subtype_i420, 640, 480);
    i420->SetUINT32(MF_MT_DEFAULT_STRIDE, 640);
    EXPECT_EQ(current_format_of(i420.Get())->default_stride, 640);
    EXPECT_EQ(current_format_of(i420.Get())->subtype_class, SubtypeClass::I420);
    // No stride is set on this type. The result is 0, not a stride worked out from the width of
    // 640, so code using default_stride has to treat 0 as "not given".
    EXPECT_EQ(current_format_of(video_type(subtype_nv12, 640, 480).Get())->default_stride, 0);
}

// Each case lacks something different: a type with no attributes, one with a subtype but no frame
// size, two with unsupported subtypes, and no type at all. All of them give nullopt and none may
// crash.
TEST_F(CurrentFormatWin, AbsentFormats) {
    ComPtr<IMFMediaType> empty;
    ASSERT_TRUE(SUCCEEDED(MFCreateMediaType(&empty)));
    EXPECT_EQ(current_format_of(empty.Get()), std::nullopt);
    ComPtr<IMFMediaType> no_size;
    MFCreateMediaType(&no_size);
    no_size->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    EXPECT_EQ(current_format_of(no_size.Get()), std::nullopt);
    // MJPG and RGB24 come with a full size and rate here, so the subtype alone is the reason for
    // the refusal.
    EXPECT_EQ(current_format_of(video_type(subtype_mjpg, 1920, 1080, 60, 1).Get()), std::nullopt);
    EXPECT_EQ(current_format_of(video_type(subtype_rgb24, 1920, 1080, 60, 1).Get()), std::nullopt);
    EXPECT_EQ(current_format_of(nullptr), std::nullopt);
}

TEST_F(CurrentFormatWin, ReadCurrentFormatFromTheReader) {
    // owner keeps the reader alive for the whole test; r is only a plain reference to the same
    // object and must not outlive it.
    const auto owner = adopt_com(new test::FakeTypeReader);
    test::FakeTypeReader& r = *owner.Get();
    EXPECT_EQ(read_current_format(&r), std::nullopt);  // GetCurrentMediaType fails
    auto t = video_type(subtype_p010, 3840, 2160, 60, 1);
    t->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_2084);
    // From here on the reader has a current type, so the same call that gave nullopt above now has
    // something to read.
    ASSERT_TRUE(SUCCEEDED(r.SetCurrentMediaType(test::FakeTypeReader::video, nullptr, t.Get())));
    const auto f = read_current_format(&r);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 3840u);
    EXPECT_EQ(f->subtype_class, SubtypeClass::P010);
    // The type carries no matrix. Bt2020 follows from P010 with PQ, as in the table test, which
    // shows that the path through the reader applies the same rules.
    EXPECT_EQ(f->colour, colour(Matrix::Bt2020, false, Transfer::Pq));
    EXPECT_FALSE(r.other_stream_used);
    // The one reference left is owner's. A higher count would mean that read_current_format kept
    // the reader referenced after returning.
    EXPECT_EQ(r.refs(), 1u);
}

}  // namespace
}  // namespace tallowmere
