// Device listing through MFEnumDeviceSources (the virtual card's mf.dll in
// the test folder, tests/fakes/mf), the reading of an activation array built
// from real attribute stores, and the media-type steps of an open against
// Wine's real source reader over the virtual card.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <mfidl.h>

#include <atomic>

#include "base/win/com_object.h"
#include "base/win/com_ptr.h"
#include "base/win/utf.h"
#include "capture/device_choice.h"
#include "capture/win/current_format.h"
#include "capture/win/devices.h"
#include "capture/win/media_type_win.h"
#include "win/capture/fake_type_reader.h"
#include "win/capture/win_test_support.h"

namespace tallowmere {
namespace {

using Microsoft::WRL::ComPtr;

// An IMFActivate whose attributes are a real Media Foundation attribute
// store; activation itself is never asked for by the listing.
class FakeActivate final : public ComObject<IMFActivate> {
public:
    // The 2 is only the initial capacity, enough for a name and a link; the store grows when more
    // items are set.
    FakeActivate() { MFCreateAttributes(&a_, 2); }
    IMFAttributes* attributes() { return a_.Get(); }
    // What a caller left counted: one is the owner's own.
    ULONG refs() {
        // Release returns the count after its decrement, so the pair reads the count without
        // changing it: with one owner it goes to 2 and returns 1.
        AddRef();
        return Release();
    }
    // Offers the object under both interfaces, since IMFActivate derives from IMFAttributes and a
    // caller may ask for either one.
    HRESULT query_other(REFIID iid, void** out) noexcept override {
        return answer_as<IMFAttributes, IMFActivate>(iid, out);
    }


    // This and the other attribute methods pass straight on to the real store. Missing keys and
    // wrongly typed values therefore fail with Media Foundation's own error codes, and the fake
    // needs no rules of its own.
    HRESULT STDMETHODCALLTYPE GetItem(REFGUID k, PROPVARIANT* v) override { return a_->GetItem(k, v); }
    HRESULT STDMETHODCALLTYPE GetItemType(REFGUID k, MF_ATTRIBUTE_TYPE* t) override { return a_->GetItemType(k, t); }
    HRESULT STDMETHODCALLTYPE CompareItem(REFGUID k, REFPROPVARIANT v, WINBOOL* r) override {
        return a_->CompareItem(k, v, r);
    }
    HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* o, MF_ATTRIBUTES_MATCH_TYPE t, WINBOOL* r) override {
        return a_->Compare(o, t, r);
    }
    HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID k, UINT32* v) override { return a_->GetUINT32(k, v); }
    HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID k, UINT64* v) override { return a_->GetUINT64(k, v); }
    HRESULT STDMETHODCALLTYPE GetDouble(REFGUID k, double* v) override { return a_->GetDouble(k, v); }
    HRESULT STDMETHODCALLTYPE GetGUID(REFGUID k, GUID* v) override { return a_->GetGUID(k, v); }
    HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID k, UINT32* n) override { return a_->GetStringLength(k, n); }
    HRESULT STDMETHODCALLTYPE GetString(REFGUID k, LPWSTR v, UINT32 n, UINT32* l) override {
        return a_->GetString(k, v, n, l);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID k, LPWSTR* v, UINT32* l) override {
        // Counted before the store is asked, so a failed read counts too. The device whose link is
        // a number still ends with two reads, one for the name and one for the link.
        ++string_reads;
        return a_->GetAllocatedString(k, v, l);
    }
    HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID k, UINT32* n) override { return a_->GetBlobSize(k, n); }
    HRESULT STDMETHODCALLTYPE GetBlob(REFGUID k, UINT8* b, UINT32 n, UINT32* s) override {
        return a_->GetBlob(k, b, n, s);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID k, UINT8** b, UINT32* s) override {
        return a_->GetAllocatedBlob(k, b, s);
    }
    HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID k, REFIID i, LPVOID* p) override { return a_->GetUnknown(k, i, p); }
    HRESULT STDMETHODCALLTYPE SetItem(REFGUID k, REFPROPVARIANT v) override { return a_->SetItem(k, v); }
    HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID k) override { return a_->DeleteItem(k); }
    HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return a_->DeleteAllItems(); }
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID k, UINT32 v) override { return a_->SetUINT32(k, v); }
    HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID k, UINT64 v) override { return a_->SetUINT64(k, v); }
    HRESULT STDMETHODCALLTYPE SetDouble(REFGUID k, double v) override { return a_->SetDouble(k, v); }
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID k, REFGUID v) override { return a_->SetGUID(k, v); }
    HRESULT STDMETHODCALLTYPE SetString(REFGUID k, LPCWSTR v) override { return a_->SetString(k, v); }
    HRESULT STDMETHODCALLTYPE SetBlob(REFGUID k, const UINT8* b, UINT32 n) override { return a_->SetBlob(k, b, n); }
    HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID k, IUnknown* p) override { return a_->SetUnknown(k, p); }
    HRESULT STDMETHODCALLTYPE LockStore() override { return a_->LockStore(); }
    HRESULT STDMETHODCALLTYPE UnlockStore() override { return a_->UnlockStore(); }
    HRESULT STDMETHODCALLTYPE GetCount(UINT32* n) override { return a_->GetCount(n); }
    HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 i, GUID* k, PROPVARIANT* v) override {
        return a_->GetItemByIndex(i, k, v);
    }
    HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* d) override { return a_->CopyAllItems(d); }

    HRESULT STDMETHODCALLTYPE ActivateObject(REFIID, void** out) override {
        // COM callers expect the out pointer to be null on failure, so it is cleared before the
        // error is returned. The call is counted so that a test can show that listing devices does
        // not activate them.
        if (out) *out = nullptr;
        ++activations;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ShutdownObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DetachObject() override { return S_OK; }

    // Plain counters that the tests read directly, with no locking; they suit calls made from the
    // test's own thread.
    int string_reads = 0;
    int activations = 0;

private:
    ComPtr<IMFAttributes> a_;
};

// Also the base of DiscoveryOnCard. Base members are built first and destroyed last, so mf_
// outlasts the media source which that class holds.
class Discovery : public ::testing::Test {
protected:
    test::MfStarted mf_;
};

TEST_F(Discovery, NoCardGivesAnEmptyList) {
    // Wine has no capture devices, and the test card without a
    // configuration lists none either.
    EXPECT_TRUE(list_video_devices().empty());
    // Listing again is just as quiet.
    EXPECT_TRUE(list_video_devices().empty());
    // A saved link must not produce a device out of nothing: with an empty list the choice stays
    // empty.
    EXPECT_EQ(choose_device(list_video_devices(), std::string("\\\\?\\usb#vid_2935")), std::nullopt);
}

TEST_F(Discovery, TakeVideoDevicesReadsNamesAndLinksInOrder) {
    // On the heap, as COM objects are: the owners' references are the ones
    // left at the end when the listing released all of its own.
    ComPtr<FakeActivate> owners[] = {adopt_com(new FakeActivate), adopt_com(new FakeActivate),
                                     adopt_com(new FakeActivate), adopt_com(new FakeActivate)};
    // Names for the four objects, which stay owned by the array above. Each starts with a single
    // reference, and the check at the end expects to find just that one again.
    FakeActivate &hd60 = *owners[0].Get(), &webcam = *owners[1].Get(), &broken_name = *owners[2].Get(),
                 &no_link = *owners[3].Get();
    hd60.SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, L"Game Capture HD60 S+");
    hd60.SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, L"\\\\?\\usb#vid_0fd9&pid_006a");
    // The camera sign lies outside the 16-bit range and is stored as a surrogate pair. The
    // expected UTF-8 text has it as the four bytes F0 9F 8E A5, and the umlaut as C3 84, so a
    // conversion that handled each half alone would fail here.
    webcam.SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, L"Kamera \u00c4\U0001F3A5");
    webcam.SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, L"\\\\?\\usb#vid_046d");
    // An unpaired surrogate: the name is not valid text and becomes empty.
    const wchar_t bad[] = {L'C', L'a', L'm', static_cast<wchar_t>(0xD800), L'x', 0};
    broken_name.SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, bad);
    broken_name.SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, L"\\\\?\\pci#ven_1cd7");
    no_link.SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, L"No Link");
    // A link stored as a number cannot be read as a string.
    no_link.SetUINT32(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, 7);

    // Laid out as MFEnumDeviceSources returns its result: a CoTaskMemAlloc block of pointers that
    // each carry a reference. take_video_devices takes over both the block and the references, so
    // the test does not free the block.
    auto** array = static_cast<IMFActivate**>(CoTaskMemAlloc(5 * sizeof(IMFActivate*)));
    ASSERT_NE(array, nullptr);
    // The slots are filled in a different order from owners, with hd60 last. The expected list
    // follows the slots, which shows that nothing is sorted or moved to the front at this stage.
    array[0] = &webcam;
    array[1] = nullptr;  // skipped
    array[2] = &broken_name;
    array[3] = &no_link;
    array[4] = &hd60;
    // Raises each object from 1 to 2. take_video_devices has to give back this second reference;
    // without it, the release would destroy objects that owners still points to.
    for (FakeActivate* a : {&hd60, &webcam, &broken_name, &no_link}) a->AddRef();  // the array's references

    // The count covers all five slots, the null one included, and four devices come out. A device
    // with an unreadable name or link stays in the list with an empty string in that field.
    const std::vector<VideoDevice> devices = take_video_devices(array, 5);
    const std::vector<VideoDevice> expected{
        {"Kamera \xC3\x84\xF0\x9F\x8E\xA5", "\\\\?\\usb#vid_046d"},
        {"", "\\\\?\\pci#ven_1cd7"},
        {"No Link", ""},
        {"Game Capture HD60 S+", "\\\\?\\usb#vid_0fd9&pid_006a"},
    };
    EXPECT_EQ(devices, expected);
    for (FakeActivate* a : {&hd60, &webcam, &broken_name, &no_link}) {
        EXPECT_EQ(a->refs(), 1u);  // every array reference released
        EXPECT_EQ(a->activations, 0);
        // One read for the name and one for the link, made even when the first gives no usable
        // text, as with broken_name.
        EXPECT_EQ(a->string_reads, 2);
    }
    // The choice over such a list: the card wins, a nameless device scores 0.
    EXPECT_EQ(choose_device(devices, std::nullopt), expected[3]);
    EXPECT_EQ(card_score(devices[1].name), 0);
}

TEST_F(Discovery, TakeVideoDevicesOfNothing) {
    // The count of 3 is deliberately at odds with the null pointer: the pointer has to be tested
    // before the count is used to walk the array.
    EXPECT_TRUE(take_video_devices(nullptr, 3).empty());
    auto** array = static_cast<IMFActivate**>(CoTaskMemAlloc(sizeof(IMFActivate*)));
    array[0] = nullptr;
    // A slot count above zero can still give an empty list, here because the only slot is null.
    EXPECT_TRUE(take_video_devices(array, 1).empty());
    // With a count of 0 there is still a block to take over, and its contents are uninitialised,
    // so no slot may be read.
    EXPECT_TRUE(take_video_devices(static_cast<IMFActivate**>(CoTaskMemAlloc(1)), 0).empty());
}

// A virtual card configuration (tests/fakes/mf/README.md) for one test.
class DiscoveryOnCard : public Discovery {
protected:
    // Must run before the devices are listed or opened. The variable is set only once the file has
    // been written, since a failed ASSERT returns from this helper first.
    void configure(const std::string& text) {
        const std::wstring file = dir_.path() + L"card.txt";
        ASSERT_TRUE(test::write_text(file, text));
        env_.set(L"TM_VIRTUAL_CARD", file);
    }

    // The device opened as the capture thread opens it, with a synchronous
    // reader (no callback needed to look at media types).
    ComPtr<IMFSourceReader> open(const std::string& link) {
        ComPtr<IMFAttributes> a;
        MFCreateAttributes(&a, 2);
        // The source type and the symbolic link together let MFCreateDeviceSource open one
        // particular device without going through the list.
        a->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
        a->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, to_wide(link).c_str());
        // The source goes into a member, not a local, because TearDown has to shut it down later.
        // On failure the caller gets a null reader, which is why each test asserts the reader
        // before using it.
        if (FAILED(MFCreateDeviceSource(a.Get(), &source_))) return nullptr;
        ComPtr<IMFAttributes> ra;
        MFCreateAttributes(&ra, 2);
        // Allows the reader to convert between video formats. This matters to the MJPEG test
        // below, where the native type is not one that can be used directly.
        ra->SetUINT32(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, TRUE);
        ComPtr<IMFSourceReader> reader;
        if (FAILED(MFCreateSourceReaderFromMediaSource(source_.Get(), ra.Get(), &reader))) return nullptr;
        return reader;
    }

    void TearDown() override {
        // A media source needs an explicit Shutdown, as releasing it is not enough to free its
        // resources. By now the test's own reader is gone; a test that only lists devices never
        // opened a source, hence the check.
        if (source_) source_->Shutdown();
    }

    // Members are destroyed in reverse order: the source first, then the environment scope, then
    // the folder that holds the configuration file.
    test::TempDir dir_;
    test::EnvScope env_;
    ComPtr<IMFMediaSource> source_;
};

// Shared by the configuration text and the open call, so that both sides spell the link
// identically.
constexpr const char* hd60_link =
    "\\\\?\\usb#vid_0fd9&pid_006a#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";

TEST_F(DiscoveryOnCard, ListsTheDevicesInOrder) {
    configure(
        "device \"Integrated Camera\" \"\\\\?\\usb#vid_04f2&pid_b6dd\"\n"
        "device \"Game Capture HD60 S+\" \"" +
        std::string(hd60_link) +
        "\"\n"
        "device \"Nameless\" \"\\\\?\\usb#vid_1111\" noname\n"
        "device \"Linkless\" \"\\\\?\\usb#vid_2222\" nolink\n"
        "device \"Broken\" \"\\\\?\\usb#vid_3333\" badname\n"
        "device \"Unplugged\" \"\\\\?\\usb#vid_4444\" gone\n"
        "device \"K\xC3\xA4rtchen \xD0\x9A\" \"\\\\?\\usb#vid_2935&pid_0007\"\n");
    // Seven devices are configured and six expected: the one marked gone is left out altogether.
    // The noname and badname entries both end with an empty name, and nolink with an empty link,
    // but they keep their places in the order.
    const std::vector<VideoDevice> expected{
        {"Integrated Camera", "\\\\?\\usb#vid_04f2&pid_b6dd"},
        {"Game Capture HD60 S+", hd60_link},
        {"", "\\\\?\\usb#vid_1111"},
        {"Linkless", ""},
        {"", "\\\\?\\usb#vid_3333"},
        {"K\xC3\xA4rtchen \xD0\x9A", "\\\\?\\usb#vid_2935&pid_0007"},
    };
    EXPECT_EQ(list_video_devices(), expected);
    // With no saved link the capture card wins although the integrated camera comes first in the
    // list.
    EXPECT_EQ(choose_device(list_video_devices(), std::nullopt), expected[1]);
    // The saved link is in upper case and the listed one in lower case, so the match has to ignore
    // case. It also beats the card that would win without a saved link.
    EXPECT_EQ(choose_device(list_video_devices(), std::string("\\\\?\\USB#VID_04F2&PID_B6DD")), expected[0]);
    // The name of this device says nothing of the maker; the link alone has to be enough to
    // recognise it.
    EXPECT_TRUE(is_magewell(expected[5].link));
}

TEST_F(DiscoveryOnCard, NativeTypesFromTheReader) {
    configure("device \"Game Capture HD60 S+\" \"" + std::string(hd60_link) +
              "\"\n"
              "  type NV12 1920x1080 60/1\n"
              "  type - 1280x720 60/1\n"
              "  type YUY2 - 30/1\n"
              "  type YUY2 1280x720 -\n"
              "  type P010 3840x2160 60000/1001 transfer=pq\n"
              "  type P010 3840x2160 50/1 transfer=hlg\n"
              "  type MJPG 1920x1080 30/1\n");
    ComPtr<IMFSourceReader> reader = open(hd60_link);
    ASSERT_TRUE(reader);
    // The sixth field is the type's index in the reader, not its place in this list. Entry 1 has
    // no subtype and entry 2 no size, so both are dropped, and the next one keeps index 3. A
    // missing rate does not drop a type; it is given as 0/0. The final flag is true for both PQ
    // and HLG.
    const std::vector<NativeType> expected{
        {subtype_nv12, 1920, 1080, 60, 1, 0, false},      {subtype_yuy2, 1280, 720, 0, 0, 3, false},
        {subtype_p010, 3840, 2160, 60000, 1001, 4, true}, {subtype_p010, 3840, 2160, 50, 1, 5, true},
        {subtype_mjpg, 1920, 1080, 30, 1, 6, false},
    };
    EXPECT_EQ(list_native_types(reader.Get()), expected);
}

TEST_F(DiscoveryOnCard, SetsTheRankedTypeAndReadsItBack) {
    configure("device \"Game Capture HD60 S+\" \"" + std::string(hd60_link) +
              "\"\n"
              "  type NV12 3840x2160 30/1\n"
              "  type YUY2 720x480 30000/1001 interlace=tff matrix=bt601 par=10:11\n"
              "  type NV12 1920x1080 60/1\n");
    ComPtr<IMFSourceReader> reader = open(hd60_link);
    ASSERT_TRUE(reader);
    const auto types = list_native_types(reader.Get());
    // The checks below index into types, so a wrong count has to stop the test here.
    ASSERT_EQ(types.size(), 3u);

    const auto r = choose_and_set_media_type(reader.Get(), types, std::nullopt, std::nullopt, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    // With 60 as the wanted rate, 1920x1080 at 60 is ranked above 3840x2160 at 30, though the
    // larger type is listed first.
    EXPECT_EQ(std::get<SetTypeResult>(r).chosen, types[2]);
    auto f = read_current_format(reader.Get());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 1920u);
    EXPECT_EQ(f->height, 1080u);
    EXPECT_EQ(f->subtype_class, SubtypeClass::Nv12);
    // This type sets no colour attributes, so what is read back equals a default ColorInfo.
    EXPECT_EQ(f->colour, ColorInfo{});

    // A saved mode picks the interlaced SD type.
    const auto sd = choose_and_set_media_type(reader.Get(), types, ModeChoice{720, 480, 29.97, "YUY2"}, std::nullopt, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(sd));
    // The saved 29.97 is not exactly 30000/1001, which is about 29.97003, so the rates have to be
    // matched with some tolerance. This second call uses the same reader and replaces the type set
    // before.
    EXPECT_EQ(std::get<SetTypeResult>(sd).chosen, types[1]);
    // Read again because f still holds the values of the first type; it is a copy, not a view of
    // the reader.
    f = read_current_format(reader.Get());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->subtype_class, SubtypeClass::Yuy2);
    // Interlacing, matrix and pixel aspect come from the configured type: tff arrives as true and
    // 10:11 is kept as a pair.
    EXPECT_EQ(f->colour, (ColorInfo{Matrix::Bt601, false, Transfer::Sdr, true, {10, 11}}));
}

TEST_F(DiscoveryOnCard, MagewellRewriteAgreesWithTheCurrentType) {
    // Whether the reader takes a size its source does not list is the
    // reader's business; what the open reports must match what is set.
    configure(
        "device \"Pro Capture\" \"\\\\?\\pci#ven_1cd7&dev_0012#4&1f&0&0010#{65e8773d}\\global\"\n"
        "  type NV12 1920x1080 60/1\n");
    ComPtr<IMFSourceReader> reader = open("\\\\?\\pci#ven_1cd7&dev_0012#4&1f&0&0010#{65e8773d}\\global");
    ASSERT_TRUE(reader);
    const auto types = list_native_types(reader.Get());
    // The rate is given through a frame time of 166833 units of 100 ns, which makes about 59.9402
    // and not exactly 60000/1001 (about 59.9401). The card lists only 1920x1080 at 60, so the
    // signal matches no native type.
    const Signal s720p5994{1280, 720, 10000000.0 / 166833, false};
    const auto r = choose_and_set_media_type(reader.Get(), types, std::nullopt, s720p5994, 60);
    ASSERT_TRUE(std::holds_alternative<SetTypeResult>(r));
    const NativeType chosen = std::get<SetTypeResult>(r).chosen;
    const auto f = read_current_format(reader.Get());
    ASSERT_TRUE(f);
    // Compared with the reported choice and not with fixed numbers, because either 1280x720 or the
    // native 1920x1080 may be in force. A report of one size while the reader delivers the other
    // would fail here.
    EXPECT_EQ(f->width, chosen.width);
    EXPECT_EQ(f->height, chosen.height);
    ComPtr<IMFMediaType> current;
    // The rate is checked on the reader's own media type, where numerator and denominator are
    // packed into one 64-bit attribute that MFGetAttributeRatio takes apart.
    ASSERT_TRUE(SUCCEEDED(reader->GetCurrentMediaType(test::FakeTypeReader::video, &current)));
    UINT32 num = 0, den = 0;
    ASSERT_TRUE(SUCCEEDED(MFGetAttributeRatio(current.Get(), MF_MT_FRAME_RATE, &num, &den)));
    EXPECT_EQ(num, chosen.rate_num);
    EXPECT_EQ(den, chosen.rate_den);
    // Only information for the log; the result of the test does not depend on it. The card lists
    // no 1280-wide type, so that width means the signal's size was accepted.
    std::printf("[ NOTE     ] the reader %s the signal's 1280x720 at 60000/1001\n",
                chosen.width == 1280 ? "took" : "refused");
}

TEST_F(DiscoveryOnCard, OnlyMjpegNeedsTheReadersConversion) {
    configure(
        "device \"USB Video\" \"\\\\?\\usb#vid_534d&pid_2109\"\n"
        "  type MJPG 1920x1080 30/1\n");
    ComPtr<IMFSourceReader> reader = open("\\\\?\\usb#vid_534d&pid_2109");
    ASSERT_TRUE(reader);
    const auto types = list_native_types(reader.Get());
    const auto r = choose_and_set_media_type(reader.Get(), types, std::nullopt, std::nullopt, 60);
    // Both outcomes are valid and depend on whether the platform's reader can decode MJPEG. Each
    // branch checks its own result fully, so neither passes unexamined.
    if (std::holds_alternative<SetTypeResult>(r)) {
        // A reader with a decoder (Windows) converts: the current type is
        // one the frame path takes, at the native size.
        EXPECT_TRUE(std::get<SetTypeResult>(r).converted);
        // current_format_of gives nothing for an MJPG type, so a value here also shows that the
        // reader's output subtype really changed.
        const auto f = read_current_format(reader.Get());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->width, 1920u);
    } else {
        // Wine's reader converts nothing (MF_E_TOPO_CODEC_NOT_FOUND for
        // every output subtype): the open fails with the native name.
        EXPECT_EQ(std::get<OpenError>(r), (OpenError{0, "MJPEG"}));
    }
}

}  // namespace
}  // namespace tallowmere
