// Listing, choosing and setting media types against a reader that serves
// real IMFMediaType objects (fake_type_reader.h).
#include <gtest/gtest.h>

#include "capture/win/media_type_win.h"
#include "win/capture/fake_type_reader.h"

namespace tallowmere {
namespace {

using Microsoft::WRL::ComPtr;
using test::FakeTypeReader;
using test::Offered;
using test::video_type;

// gtest builds a new fixture for each test, so COM and Media Foundation start before a test body
// runs and stop after it. The readers and media types are locals of the bodies and are released
// before mf_ is destroyed. Keep them out of statics, which would outlive MFShutdown.
class MediaTypeWin : public ::testing::Test {
protected:
    test::MfStarted mf_;
};

// Checks both directions against the SDK's own constants. A round trip alone would not do: a
// mistake made the same way in to_guid and to_win_guid would cancel itself out.
TEST_F(MediaTypeWin, GuidConversionRoundTrips) {
    struct Case {
        GUID win;
        Guid portable;
    };
    const Case cases[] = {
        {MFVideoFormat_NV12, subtype_nv12},     {MFVideoFormat_P010, subtype_p010},
        {MFVideoFormat_YUY2, subtype_yuy2},     {MFVideoFormat_UYVY, subtype_uyvy},
        {MFVideoFormat_I420, subtype_i420},     {MFVideoFormat_IYUV, subtype_iyuv},
        {MFVideoFormat_YV12, subtype_yv12},     {MFVideoFormat_RGB32, subtype_rgb32},
        {MFVideoFormat_ARGB32, subtype_argb32}, {MFVideoFormat_RGB24, subtype_rgb24},
        {MFVideoFormat_MJPG, subtype_mjpg},     {MFVideoFormat_H264, subtype_h264},
        {MFVideoFormat_HEVC, subtype_hevc},     {MFVideoFormat_v210, subtype_v210},
        {MFVideoFormat_Y210, subtype_y210},     {MFVideoFormat_Y216, subtype_y216},
        {MFVideoFormat_P016, subtype_p016},     {MFVideoFormat_v410, subtype_v410},
        {MFMediaType_Video, major_type_video},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_guid(c.win), c.portable) << subtype_name(c.portable);
        EXPECT_TRUE(to_win_guid(c.portable) == c.win) << subtype_name(c.portable);
    }
    // A value outside the table with different contents in every field and byte, so a field that
    // is dropped, cut short or taken from elsewhere shows up.
    const GUID odd = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_TRUE(to_win_guid(to_guid(odd)) == odd);
}

// Seven natives go in and five come out. The one without a subtype (index 1) and the one without a
// size (index 2) are passed over without ending the listing. The fifth value of each expected
// entry is the reader's index, not the position in the list: 0, 3, 4, 5, 6. Later code fetches a
// type by that index, so the gaps must stay.
TEST_F(MediaTypeWin, ListNativeTypesReadsEveryField) {
    const auto owner = adopt_com(new FakeTypeReader);
    FakeTypeReader& r = *owner.Get();
    r.natives.push_back(video_type(subtype_nv12, 1920, 1080, 60, 1));
    ComPtr<IMFMediaType> no_subtype;
    MFCreateMediaType(&no_subtype);
    MFSetAttributeSize(no_subtype.Get(), MF_MT_FRAME_SIZE, 1280, 720);
    r.natives.push_back(no_subtype);
    ComPtr<IMFMediaType> no_size;
    MFCreateMediaType(&no_size);
    no_size->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    r.natives.push_back(no_size);
    // A missing rate does not drop the type; it is listed with the rate 0/0.
    r.natives.push_back(video_type(subtype_yuy2, 1280, 720));  // no frame rate
    auto pq = video_type(subtype_p010, 3840, 2160, 60000, 1001);
    // The transfer function decides the last field of NativeType: 15 here and 16 below give true,
    // while 5, or no such attribute, gives false.
    pq->SetUINT32(MF_MT_TRANSFER_FUNCTION, 15);
    r.natives.push_back(pq);
    auto hlg = video_type(subtype_p010, 3840, 2160, 50, 1);
    hlg->SetUINT32(MF_MT_TRANSFER_FUNCTION, 16);
    r.natives.push_back(hlg);
    // The size attribute is present here but holds 0 x 0, unlike no_size above, which has no such
    // attribute and is left out.
    auto sdr = video_type(subtype_nv12, 0, 0, 30, 1);
    sdr->SetUINT32(MF_MT_TRANSFER_FUNCTION, 5);
    r.natives.push_back(sdr);

    const std::vector<NativeType> types = list_native_types(&r);
    const std::vector<NativeType> expected{
        {subtype_nv12, 1920, 1080, 60, 1, 0, false},
        {subtype_yuy2, 1280, 720, 0, 0, 3, false},
        {subtype_p010, 3840, 2160, 60000, 1001, 4, true},
        {subtype_p010, 3840, 2160, 50, 1, 5, true},
        {subtype_nv12, 0, 0, 30, 1, 6, false},  // a zero size is listed; the choice skips it
    };
    EXPECT_EQ(types, expected);
    EXPECT_EQ(r.native_calls, 8);  // seven types and the end
    EXPECT_FALSE(r.other_stream_used);
}

// Each case pins the number of calls as well as the length of the list, since a lister that went
// on after a failure could still return the right types.
TEST_F(MediaTypeWin, ListNativeTypesStops) {
    struct Case {
        const char* what;
        std::map<DWORD, HRESULT> failures;
        std::optional<DWORD> null_at;
        DWORD repeat;
        std::size_t listed;
        int calls;
    };
    // With a failure at index 2, indices 0 and 1 are listed and the third call ends it: 2 types, 3
    // calls. A null type at index 1 comes with S_OK and still ends the listing: 1 type, 2 calls.
    // In the last case the reader would serve 5000 types, so the stop at 2000 is the lister's own
    // limit, and it makes no further call to find that out.
    const Case cases[] = {
        {"at the first failure", {{2, E_FAIL}}, std::nullopt, 0, 2, 3},
        {"at a failure at index 0", {{0, MF_E_INVALIDSTREAMNUMBER}}, std::nullopt, 0, 0, 1},
        {"at a null type", {}, 1u, 0, 1, 2},
        {"after 2000 types", {}, std::nullopt, 5000, 2000, 2000},
    };
    for (const Case& c : cases) {
        const auto owner = adopt_com(new FakeTypeReader);
        FakeTypeReader& r = *owner.Get();
        // Four natives, so that a stop at index 1 or 2 cannot be mistaken for the normal end of
        // the list.
        for (int i = 0; i < 4; ++i) r.natives.push_back(video_type(subtype_nv12, 640, 480, 30, 1));
        r.native_failures = c.failures;
        r.null_at = c.null_at;
        r.repeat_first = c.repeat;
        const auto types = list_native_types(&r);
        EXPECT_EQ(types.size(), c.listed) << c.what;
        EXPECT_EQ(r.native_calls, c.calls) << c.what;
        // No type is skipped in these cases, so the last index is one less than the count: 1999
        // for the case with 2000 types.
        if (!types.empty()) EXPECT_EQ(types.back().index, c.listed - 1) << c.what;
    }
}

// The reader's natives and their NativeType list, built together.
struct Card {
    // Must be declared before reader: members are initialised in declaration order, and the
    // reference below is bound to the object held here.
    ComPtr<FakeTypeReader> owner = adopt_com(new FakeTypeReader);
    FakeTypeReader& reader = *owner.Get();
    std::vector<NativeType> types;

    void add(const Guid& sub, UINT32 w, UINT32 h, UINT32 num, UINT32 den) {
        reader.natives.push_back(video_type(sub, w, h, num, den));
        // Lists everything again after each addition, so types always carries the indices the
        // reader serves. A failure set in native_failures before this call would cut the list
        // short, so tests set it after their last add.
        types = list_native_types(&reader);
        reader.native_calls = 0;
    }
};

// A rate of nullopt demands that the offered type had no frame rate at all; it does not mean that
// the rate is ignored.
bool same(const Offered& o, const Guid& sub, UINT32 w, UINT32 h, std::optional<std::pair<UINT32, UINT32>> rate) {
    return o.subtype == sub && o.width == w && o.height == h && o.rate == rate && o.major_video;
}

using Result = std::variant<SetTypeResult, OpenError>;

// Without a saved mode or a signal, 1920x1080 at 60 wins over the larger 3840x2160 at 30 that
// comes first in the list. The reader accepts it at once, so there is a single offer.
TEST_F(MediaTypeWin, SetsTheRankedType) {
    Card c;
    c.add(subtype_nv12, 3840, 2160, 30, 1);
    c.add(subtype_nv12, 1920, 1080, 60, 1);
    const Result r = choose_and_set_media_type(&c.reader, c.types, std::nullopt, std::nullopt, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    EXPECT_EQ(std::get<SetTypeResult>(r).chosen, c.types[1]);
    EXPECT_FALSE(std::get<SetTypeResult>(r).converted);
    ASSERT_EQ(c.reader.offered.size(), 1u);
    EXPECT_TRUE(same(c.reader.offered[0], subtype_nv12, 1920, 1080, std::make_pair(60u, 1u)));
    EXPECT_FALSE(c.reader.other_stream_used);
}

// A type with a zero size is listed but cannot be chosen, so it ends like an empty list: code 0
// with a text, and nothing is offered to the reader.
TEST_F(MediaTypeWin, NoUsableType) {
    Card c;
    c.add(subtype_nv12, 0, 0, 60, 1);
    EXPECT_EQ(choose_and_set_media_type(&c.reader, c.types, std::nullopt, std::nullopt, 60),
              Result(OpenError{0, "kein Format"}));
    EXPECT_EQ(choose_and_set_media_type(&c.reader, {}, std::nullopt, std::nullopt, 60),
              Result(OpenError{0, "kein Format"}));
    EXPECT_TRUE(c.reader.offered.empty());
}

TEST_F(MediaTypeWin, FetchingTheChosenTypeFails) {
    Card c;
    c.add(subtype_nv12, 1920, 1080, 60, 1);
    // The choice works on the list, but the type itself is fetched from the reader again by its
    // index. That second fetch is what fails here, and the error carries its HRESULT and the
    // step's name instead of a text.
    c.reader.native_failures[0] = static_cast<HRESULT>(0x80070020);
    EXPECT_EQ(choose_and_set_media_type(&c.reader, c.types, std::nullopt, std::nullopt, 60),
              Result(OpenError{0x80070020u, {}, "native_type"}));
}

// The signal's 10000000 / 166833 is about 59.9402 fps, which becomes the exact ratio 60000/1001.
// Size and rate are replaced, while the subtype and index 0 remain those of the native type it was
// built from.
TEST_F(MediaTypeWin, MagewellSignalRewritesTheType) {
    const Signal s720p5994{1280, 720, 10000000.0 / 166833, false};
    Card c;
    c.add(subtype_nv12, 1920, 1080, 60, 1);
    const Result r = choose_and_set_media_type(&c.reader, c.types, std::nullopt, s720p5994, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    const NativeType& chosen = std::get<SetTypeResult>(r).chosen;
    EXPECT_EQ(chosen.width, 1280u);
    EXPECT_EQ(chosen.height, 720u);
    EXPECT_EQ(chosen.rate_num, 60000u);
    EXPECT_EQ(chosen.rate_den, 1001u);
    EXPECT_EQ(chosen.index, 0u);
    ASSERT_EQ(c.reader.offered.size(), 1u);
    EXPECT_TRUE(same(c.reader.offered[0], subtype_nv12, 1280, 720, std::make_pair(60000u, 1001u)));
}

// A native type that already has the signal's size and rate is preferred to rewriting another one,
// even though its subtype differs from the first entry's.
TEST_F(MediaTypeWin, MagewellSignalMatchingANativeTypeWritesNothing) {
    const Signal s720p5994{1280, 720, 10000000.0 / 166833, false};
    Card c;
    c.add(subtype_nv12, 1920, 1080, 60, 1);
    c.add(subtype_yuy2, 1280, 720, 60000, 1001);
    const Result r = choose_and_set_media_type(&c.reader, c.types, std::nullopt, s720p5994, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    EXPECT_EQ(std::get<SetTypeResult>(r).chosen, c.types[1]);
    ASSERT_EQ(c.reader.offered.size(), 1u);
    EXPECT_TRUE(same(c.reader.offered[0], subtype_yuy2, 1280, 720, std::make_pair(60000u, 1001u)));
}

TEST_F(MediaTypeWin, RejectedRewriteFallsBackToTheUnchangedType) {
    const Signal s720p5994{1280, 720, 10000000.0 / 166833, false};
    Card c;
    c.add(subtype_nv12, 1920, 1080, 60, 1);
    // Refuses the rewritten 1280-wide offer and takes the 1920-wide one, so the order of the two
    // offers can be checked below.
    c.reader.accept = [](const Offered& o) { return o.width == 1920 ? S_OK : MF_E_INVALIDMEDIATYPE; };
    const Result r = choose_and_set_media_type(&c.reader, c.types, std::nullopt, s720p5994, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    // The result must describe what the reader accepted, not what the signal asked for.
    EXPECT_EQ(std::get<SetTypeResult>(r).chosen, c.types[0]);  // native size and rate
    ASSERT_EQ(c.reader.offered.size(), 2u);
    EXPECT_TRUE(same(c.reader.offered[0], subtype_nv12, 1280, 720, std::make_pair(60000u, 1001u)));
    EXPECT_TRUE(same(c.reader.offered[1], subtype_nv12, 1920, 1080, std::make_pair(60u, 1u)));
}

// With no signal there is nothing to rewrite, yet a refused type is offered a second time. The two
// codes differ so that the test can tell which one is reported.
TEST_F(MediaTypeWin, BothSetTriesFailWithTheSecondResult) {
    Card c;
    c.add(subtype_nv12, 1920, 1080, 60, 1);
    int calls = 0;
    c.reader.accept = [&](const Offered&) { return ++calls == 1 ? E_FAIL : static_cast<HRESULT>(0xC00D3704); };
    EXPECT_EQ(choose_and_set_media_type(&c.reader, c.types, std::nullopt, std::nullopt, 60),
              Result(OpenError{0xC00D3704u, {}, "set_type"}));
    EXPECT_EQ(c.reader.offered.size(), 2u);
}

// The saved mode matches a native type, so it outranks the signal: 1920x1080 stays although the
// signal says 1280x720.
TEST_F(MediaTypeWin, SavedModeIsNotRewritten) {
    const Signal s720p{1280, 720, 60.0, false};
    Card c;
    c.add(subtype_nv12, 1920, 1080, 60, 1);
    const Result r = choose_and_set_media_type(&c.reader, c.types, ModeChoice{1920, 1080, 60.0, "NV12"}, s720p, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    EXPECT_EQ(std::get<SetTypeResult>(r).chosen, c.types[0]);
    ASSERT_EQ(c.reader.offered.size(), 1u);
    EXPECT_TRUE(same(c.reader.offered[0], subtype_nv12, 1920, 1080, std::make_pair(60u, 1u)));
}

// No native type is 3840x2160, so the saved mode has no effect and the 1920x1080 type is rewritten
// to the signal's size.
TEST_F(MediaTypeWin, SavedModeThatMatchesNothingStillFollowsTheSignal) {
    const Signal s720p{1280, 720, 60.0, false};
    Card c;
    c.add(subtype_nv12, 1920, 1080, 60, 1);
    const Result r = choose_and_set_media_type(&c.reader, c.types, ModeChoice{3840, 2160, 60.0, "NV12"}, s720p, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    EXPECT_EQ(std::get<SetTypeResult>(r).chosen.width, 1280u);
    EXPECT_TRUE(same(c.reader.offered.at(0), subtype_nv12, 1280, 720, std::make_pair(60u, 1u)));
}

// Accepts native subtypes as they are and, of the others, only `output`.
std::function<HRESULT(const Offered&)> converts_to(const std::vector<Guid>& natives, std::optional<Guid> output) {
    // Captures by copy, because the function is stored in the reader and called after the
    // arguments, often temporaries, are gone.
    return [=](const Offered& o) {
        for (const Guid& n : natives)
            if (o.subtype == n) return S_OK;
        if (output && o.subtype == *output) return S_OK;
        // This refusal of one output subtype makes the code under test go on to the next.
        return MF_E_TOPO_CODEC_NOT_FOUND;
    };
}

// The native type is offered first, then output subtypes one by one until the reader takes one.
// Only HEVC starts with P010; the other converted formats start with NV12. RGB32 and YV12 need no
// conversion, so nothing follows the native offer. An empty failure text marks a case that must
// succeed.
TEST_F(MediaTypeWin, ConversionOrder) {
    struct Case {
        const char* what;
        Guid native;
        std::optional<Guid> accepted;
        std::vector<Guid> tried;  // output subtypes offered after the native one
        bool converted;
        std::string failure;
    };
    const Case cases[] = {
        {"MJPEG to NV12", subtype_mjpg, subtype_nv12, {subtype_nv12}, true, ""},
        {"MJPEG to YUY2", subtype_mjpg, subtype_yuy2, {subtype_nv12, subtype_yuy2}, true, ""},
        {"MJPEG to RGB32", subtype_mjpg, subtype_rgb32, {subtype_nv12, subtype_yuy2, subtype_rgb32}, true, ""},
        {"MJPEG to nothing", subtype_mjpg, std::nullopt, {subtype_nv12, subtype_yuy2, subtype_rgb32}, false, "MJPEG"},
        {"MJPEG never asked for P010", subtype_mjpg, subtype_p010, {subtype_nv12, subtype_yuy2, subtype_rgb32}, false, "MJPEG"},
        {"HEVC to P010 first", subtype_hevc, subtype_p010, {subtype_p010}, true, ""},
        {"HEVC to nothing", subtype_hevc, std::nullopt, {subtype_p010, subtype_nv12, subtype_yuy2, subtype_rgb32}, false, "HEVC"},
        {"H.264 to NV12", subtype_h264, subtype_nv12, {subtype_nv12}, true, ""},
        {"RGB24 to nothing", subtype_rgb24, std::nullopt, {subtype_nv12, subtype_yuy2, subtype_rgb32}, false, "RGB24"},
        {"RGB32 is taken as it is", subtype_rgb32, std::nullopt, {}, false, ""},
        {"YV12 is taken as it is", subtype_yv12, std::nullopt, {}, false, ""},
    };
    for (const Case& k : cases) {
        Card c;
        c.add(k.native, 1920, 1080, 60, 1);
        // The native subtype is always accepted, so any later offer is a conversion request and
        // not a retry of a refused type.
        c.reader.accept = converts_to({k.native}, k.accepted);
        const Result r = choose_and_set_media_type(&c.reader, c.types, std::nullopt, std::nullopt, 60);
        ASSERT_GE(c.reader.offered.size(), 1u) << k.what;
        EXPECT_TRUE(same(c.reader.offered[0], k.native, 1920, 1080, std::make_pair(60u, 1u))) << k.what;
        // Checked before the loop indexes the offers. For "MJPEG to YUY2" there are three: MJPEG,
        // NV12, YUY2.
        ASSERT_EQ(c.reader.offered.size(), 1 + k.tried.size()) << k.what;
        for (std::size_t i = 0; i < k.tried.size(); ++i)  // no frame rate on a conversion request
            EXPECT_TRUE(same(c.reader.offered[1 + i], k.tried[i], 1920, 1080, std::nullopt)) << k.what << " " << i;
        if (k.failure.empty()) {
            ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r)) << k.what;
            EXPECT_EQ(std::get<SetTypeResult>(r).converted, k.converted) << k.what;
            EXPECT_EQ(std::get<SetTypeResult>(r).chosen, c.types[0]) << k.what;  // still the native subtype
        } else {
            // When no output is accepted, the error has code 0 and a text naming the native
            // format; the reader's own HRESULT is not passed on.
            EXPECT_EQ(r, Result(OpenError{0, k.failure})) << k.what;
        }
    }
}

// Both steps together: the 1920x1080 type at 60 is first set as 1280x720 at 50/1 to follow the
// signal, and the NV12 request then takes that size, not the native one, and leaves out the rate.
TEST_F(MediaTypeWin, ConversionUsesTheRewrittenSize) {
    const Signal s720p{1280, 720, 50.0, false};
    Card c;
    c.add(subtype_mjpg, 1920, 1080, 60, 1);
    c.reader.accept = converts_to({subtype_mjpg}, subtype_nv12);
    const Result r = choose_and_set_media_type(&c.reader, c.types, std::nullopt, s720p, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    EXPECT_TRUE(std::get<SetTypeResult>(r).converted);
    ASSERT_EQ(c.reader.offered.size(), 2u);
    EXPECT_TRUE(same(c.reader.offered[0], subtype_mjpg, 1280, 720, std::make_pair(50u, 1u)));
    EXPECT_TRUE(same(c.reader.offered[1], subtype_nv12, 1280, 720, std::nullopt));
}

}  // namespace
}  // namespace tallowmere
