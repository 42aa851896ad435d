// The sample callback with real Media Foundation samples and buffers, called
// directly: Wine's source reader never reports source errors or type
// changes to the callback, so those paths are driven by hand. A small
// reader stand-in records the follow-up ReadSample requests.
//
// Thread: the test thread calls the callback as Media Foundation's worker
// would.
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/win/com_object.h"
#include "base/win/com_ptr.h"
#include "capture/copy_planes.h"
#include "capture/media_type.h"
#include "capture/win/buffer_lock.h"
#include "capture/win/capture_shared.h"
#include "capture/win/sample_callback.h"
#include "win/handle_copy.h"

namespace tallowmere {
namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD kFourccNv12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr DWORD kFourccYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kRgb32 = 22;  // D3DFMT_X8R8G8B8

// Answers GetCurrentMediaType with `current` and counts ReadSample; every
// other call is refused.
class StubReader final : public ComObject<IMFSourceReader> {
public:
    ComPtr<IMFMediaType> current;
    HRESULT read_result = S_OK;
    std::atomic<int> reads{0};

    STDMETHODIMP GetStreamSelection(DWORD, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamSelection(DWORD, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetNativeMediaType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentMediaType(DWORD, IMFMediaType** type) override {
        if (!current) return MF_E_INVALIDREQUEST;
        *type = current.Get();
        current->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurrentPosition(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP ReadSample(DWORD index, DWORD, DWORD* a, DWORD* b, LONGLONG* c, IMFSample** d) override {
        // Asynchronous mode: the first video stream, no output pointers.
        EXPECT_EQ(index, static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM));
        EXPECT_TRUE(!a && !b && !c && !d);
        ++reads;
        return read_result;
    }
    STDMETHODIMP Flush(DWORD) override { return S_OK; }
    STDMETHODIMP GetServiceForStream(DWORD, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }

private:
};

ComPtr<IMFMediaType> video_type(const Guid& subtype, UINT32 w, UINT32 h) {
    ComPtr<IMFMediaType> t;
    EXPECT_EQ(MFCreateMediaType(&t), S_OK);
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    GUID g;
    g.Data1 = subtype.data1;
    g.Data2 = subtype.data2;
    g.Data3 = subtype.data3;
    std::memcpy(g.Data4, subtype.data4, 8);
    t->SetGUID(MF_MT_SUBTYPE, g);
    MFSetAttributeSize(t.Get(), MF_MT_FRAME_SIZE, w, h);
    return t;
}

std::uint8_t mark(std::size_t row, std::size_t col) {
    return static_cast<std::uint8_t>((row * 29 + col * 3 + 5) & 0xFF);
}

// A sample holding a 2-D buffer whose row r (counted from the picture's
// top, i.e. from the first scan line) holds mark(r, c).
ComPtr<IMFSample> sample_2d(DWORD fourcc, UINT32 w, UINT32 h, bool bottom_up, std::size_t rows, std::size_t row_bytes_) {
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreate2DMediaBuffer(w, h, fourcc, bottom_up, &buffer), S_OK);
    ComPtr<IMF2DBuffer2> two_d;
    EXPECT_EQ(buffer.As(&two_d), S_OK);
    BYTE* scan0 = nullptr;
    BYTE* start = nullptr;
    LONG pitch = 0;
    DWORD length = 0;
    EXPECT_EQ(two_d->Lock2DSize(MF2DBuffer_LockFlags_Write, &scan0, &pitch, &start, &length), S_OK);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < row_bytes_; ++c) scan0[static_cast<std::ptrdiff_t>(r) * pitch + c] = mark(r, c);
    two_d->Unlock2D();
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(&sample), S_OK);
    sample->AddBuffer(buffer.Get());
    return sample;
}

// A sample holding a plain memory buffer with these bytes.
ComPtr<IMFSample> sample_memory(const std::vector<std::uint8_t>& bytes) {
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer), S_OK);
    BYTE* data = nullptr;
    EXPECT_EQ(buffer->Lock(&data, nullptr, nullptr), S_OK);
    std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(&sample), S_OK);
    sample->AddBuffer(buffer.Get());
    return sample;
}

CurrentFormat format_of(SubtypeClass cls, std::uint32_t w, std::uint32_t h, std::int32_t stride = 0) {
    CurrentFormat f;
    f.width = w;
    f.height = h;
    f.subtype_class = cls;
    f.default_stride = stride;
    return f;
}

class SampleCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        shared_ = std::make_shared<CaptureShared>(test::handle_copy(event_));
        auto [tx, rx] = make_channel<ReaderEvent>();
        events_ = rx;
        callback_ = SampleCallback::create(shared_, tx, 7, CurrentFormat{});
        ASSERT_TRUE(callback_);
        reader_ = adopt_com(new StubReader);
        callback_->set_reader(reader_);
    }
    void TearDown() override {
        callback_->take_reader();
        callback_.Reset();
        reader_.Reset();
        shared_.reset();
        CloseHandle(event_);
        MFShutdown();
        CoUninitialize();
    }

    HRESULT read(IMFSample* sample, DWORD flags = 0, HRESULT status = S_OK) {
        return callback_->OnReadSample(status, 0, flags, 0, sample);
    }
    std::vector<ReaderEvent> drain() {
        std::vector<ReaderEvent> out;
        ReaderEvent e;
        while (events_->try_pop(e) == ChannelCore<ReaderEvent>::Status::Value) out.push_back(e);
        return out;
    }
    bool event_set() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

    HANDLE event_ = nullptr;
    std::shared_ptr<CaptureShared> shared_;
    Receiver<ReaderEvent> events_;
    ComPtr<SampleCallback> callback_;
    ComPtr<StubReader> reader_;
};

TEST_F(SampleCallbackTest, AnswersItsInterfaces) {
    ComPtr<IUnknown> unknown, again;
    ASSERT_EQ(callback_->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    ComPtr<IMFSourceReaderCallback> cb;
    EXPECT_EQ(unknown.As(&cb), S_OK);
    ComPtr<IAgileObject> agile;
    EXPECT_EQ(unknown.As(&agile), S_OK);
    ComPtr<IMarshal> marshal;
    EXPECT_EQ(unknown.As(&marshal), S_OK);
    // One identity, whichever interface is asked.
    ASSERT_EQ(agile.As(&again), S_OK);
    EXPECT_EQ(again.Get(), unknown.Get());
    ASSERT_EQ(marshal.As(&again), S_OK);
    EXPECT_EQ(again.Get(), unknown.Get());
    ComPtr<IMFSample> not_this;
    EXPECT_EQ(unknown.As(&not_this), E_NOINTERFACE);
    EXPECT_EQ(callback_->OnFlush(0), S_OK);
    EXPECT_EQ(callback_->OnEvent(0, nullptr), S_OK);
}

// Every reopen of the card makes a new callback: one that outlived its last
// reference kept its event handle and its share of the capture state (the
// MinGW ComPtr::Attach fault, see base/win/com_ptr.h).
TEST_F(SampleCallbackTest, EndsWithItsLastReference) {
    auto shared = std::make_shared<CaptureShared>(test::handle_copy(event_));
    auto [tx, rx] = make_channel<ReaderEvent>();
    ComPtr<SampleCallback> cb = SampleCallback::create(shared, tx, 8, CurrentFormat{});
    ASSERT_TRUE(cb);
    {
        ComPtr<IMarshal> marshal;
        ComPtr<IAgileObject> agile;
        ASSERT_EQ(cb.As(&marshal), S_OK);
        ASSERT_EQ(cb.As(&agile), S_OK);
    }
    EXPECT_EQ(cb.Detach()->Release(), 0u);
    EXPECT_EQ(shared.use_count(), 1);
}

// Wine's 2-D buffers pad odd widths to a 64-byte pitch (1366 -> 1408): the
// 2-D lock must see it and the frame must come out packed.
TEST_F(SampleCallbackTest, TwoDimensionalBufferIsPacked) {
    callback_->set_format(format_of(SubtypeClass::Nv12, 1366, 768));
    auto sample = sample_2d(kFourccNv12, 1366, 768, false, 768 + 384, 1366);
    {
        ComPtr<IMFMediaBuffer> buffer;
        ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
        auto lock = BufferLock::lock(buffer.Get(), format_of(SubtypeClass::Nv12, 1366, 768));
        ASSERT_TRUE(lock);
        EXPECT_EQ(lock->path(), BufferLock::Path::TwoD);
        EXPECT_EQ(lock->pitch(), 1408);
    }
    LARGE_INTEGER before;
    QueryPerformanceCounter(&before);
    ASSERT_EQ(read(sample.Get()), S_OK);

    auto frame = shared_->frames.take();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1366u);
    EXPECT_EQ(frame->height, 768u);
    EXPECT_EQ(frame->format, PixelFormat::Nv12);
    ASSERT_EQ(frame->pixels.size(), packed_size(SubtypeClass::Nv12, 1366, 768));
    for (std::size_t r = 0; r < 768 + 384; r += 97)
        for (std::size_t c = 0; c < 1366; c += 31) ASSERT_EQ(frame->pixels[r * 1366 + c], mark(r, c)) << r << "," << c;
    EXPECT_GE(frame->arrival, before.QuadPart);
    EXPECT_EQ(shared_->frames.arrival(), frame->arrival);
    EXPECT_TRUE(event_set());
    EXPECT_EQ(reader_->reads.load(), 1);  // the next sample is requested
    EXPECT_TRUE(drain().empty());
}

// Wine gives a bottom-up RGB32 2-D buffer a negative pitch with the first
// scan line at the end; the frame comes out upright.
TEST_F(SampleCallbackTest, BottomUpTwoDimensionalBufferIsUpright) {
    callback_->set_format(format_of(SubtypeClass::Rgb32, 64, 16));
    auto sample = sample_2d(kRgb32, 64, 16, true, 16, 256);
    ASSERT_EQ(read(sample.Get()), S_OK);
    auto frame = shared_->frames.take();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->format, PixelFormat::Bgra);
    ASSERT_EQ(frame->pixels.size(), 64u * 16 * 4);
    for (std::size_t r = 0; r < 16; ++r)
        for (std::size_t c = 0; c < 256; ++c) ASSERT_EQ(frame->pixels[r * 256 + c], mark(r, c)) << r << "," << c;
}

// A buffer without a 2-D interface is laid out as the media type says: its
// default stride, else the packed row; a negative stride is bottom-up.
TEST_F(SampleCallbackTest, PlainBufferFollowsTheDefaultStride) {
    struct Case {
        SubtypeClass cls;
        std::uint32_t w, h;
        std::int32_t stride;
        std::size_t row;   // packed row bytes
        std::size_t rows;  // packed rows in all planes
        PixelFormat format;
    };
    const Case cases[] = {
        {SubtypeClass::Nv12, 48, 8, 0, 48, 12, PixelFormat::Nv12},
        {SubtypeClass::Nv12, 48, 8, 64, 48, 12, PixelFormat::Nv12},
        {SubtypeClass::Yuy2, 6, 4, 0, 12, 4, PixelFormat::Yuy2},
        {SubtypeClass::Uyvy, 6, 4, 16, 12, 4, PixelFormat::Uyvy},
        {SubtypeClass::Rgb32, 4, 5, 16, 16, 5, PixelFormat::Bgra},
        {SubtypeClass::Rgb32, 4, 5, -16, 16, 5, PixelFormat::Bgra},
        {SubtypeClass::Rgb32, 4, 5, -32, 16, 5, PixelFormat::Bgra},
    };
    for (const Case& c : cases) {
        const std::size_t step = static_cast<std::size_t>(c.stride == 0 ? static_cast<std::int32_t>(c.row)
                                                                        : (c.stride < 0 ? -c.stride : c.stride));
        std::vector<std::uint8_t> bytes(step * c.rows);
        // Memory row m holds the picture row r (bottom-up: reversed).
        for (std::size_t m = 0; m < c.rows; ++m) {
            const std::size_t r = c.stride < 0 ? c.rows - 1 - m : m;
            for (std::size_t x = 0; x < step; ++x) bytes[m * step + x] = mark(r, x);
        }
        callback_->set_format(format_of(c.cls, c.w, c.h, c.stride));
        auto sample = sample_memory(bytes);
        {
            ComPtr<IMFMediaBuffer> buffer;
            ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
            auto lock = BufferLock::lock(buffer.Get(), format_of(c.cls, c.w, c.h, c.stride));
            ASSERT_TRUE(lock);
            EXPECT_EQ(lock->path(), BufferLock::Path::Plain);
        }
        ASSERT_EQ(read(sample.Get()), S_OK);
        auto frame = shared_->frames.take();
        ASSERT_TRUE(frame) << int(c.cls) << " stride " << c.stride;
        EXPECT_EQ(frame->format, c.format);
        ASSERT_EQ(frame->pixels.size(), c.row * c.rows);
        for (std::size_t r = 0; r < c.rows; ++r)
            for (std::size_t x = 0; x < c.row; ++x)
                ASSERT_EQ(frame->pixels[r * c.row + x], mark(r, x)) << int(c.cls) << " stride " << c.stride;
    }
}

// A buffer too short for its format is dropped, and reading goes on.
TEST_F(SampleCallbackTest, ShortBufferIsDroppedAndReadingGoesOn) {
    callback_->set_format(format_of(SubtypeClass::Nv12, 64, 64));
    auto sample = sample_memory(std::vector<std::uint8_t>(64 * 64, 1));  // luma only
    ASSERT_EQ(read(sample.Get()), S_OK);
    EXPECT_FALSE(shared_->frames.take());
    EXPECT_FALSE(event_set());
    EXPECT_EQ(reader_->reads.load(), 1);
    EXPECT_EQ(shared_->frames.arrival(), 0);
}

// A call with neither error nor sample (a gap in the stream) asks for the
// next sample; a failing request is reported as a read error.
TEST_F(SampleCallbackTest, RequestsTheNextSample) {
    ASSERT_EQ(read(nullptr), S_OK);
    EXPECT_EQ(reader_->reads.load(), 1);
    EXPECT_TRUE(drain().empty());

    reader_->read_result = MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
    ASSERT_EQ(read(nullptr), S_OK);
    const auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ReaderEvent::Kind::ReadError);
    EXPECT_EQ(events[0].hr, MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
    EXPECT_EQ(events[0].device, 7u);

    // Once the capture thread has taken the reader out, nothing is requested.
    callback_->take_reader();
    reader_->read_result = S_OK;
    ASSERT_EQ(read(nullptr), S_OK);
    EXPECT_EQ(reader_->reads.load(), 2);
}

// Errors and the end of the stream go to the capture thread; no further
// sample is requested.
TEST_F(SampleCallbackTest, ErrorsAndEndOfStreamStopReading) {
    struct Case {
        HRESULT status;
        DWORD flags;
        ReaderEvent::Kind kind;
    };
    const Case cases[] = {
        {static_cast<HRESULT>(0x80070005), 0, ReaderEvent::Kind::ReadError},
        {MF_E_HW_MFT_FAILED_START_STREAMING, 0, ReaderEvent::Kind::ReadError},
        {E_FAIL, MF_SOURCE_READERF_ENDOFSTREAM, ReaderEvent::Kind::ReadError},  // the status first
        {S_OK, MF_SOURCE_READERF_ENDOFSTREAM, ReaderEvent::Kind::StreamEnded},
        {S_OK, MF_SOURCE_READERF_ERROR, ReaderEvent::Kind::StreamEnded},
    };
    callback_->set_format(format_of(SubtypeClass::Nv12, 64, 16));
    for (const Case& c : cases) {
        auto sample = sample_memory(std::vector<std::uint8_t>(64 * 24, 1));
        ASSERT_EQ(read(sample.Get(), c.flags, c.status), S_OK);
        const auto events = drain();
        ASSERT_EQ(events.size(), 1u) << std::hex << c.status;
        EXPECT_EQ(events[0].kind, c.kind);
        if (c.kind == ReaderEvent::Kind::ReadError) EXPECT_EQ(events[0].hr, c.status);
        EXPECT_EQ(reader_->reads.load(), 0);
        EXPECT_FALSE(shared_->frames.take());  // the sample of a failed read is not used
    }
}

// A mixed interlaced/progressive stream carries the field order on each
// sample; other streams use the type's own.
TEST_F(SampleCallbackTest, PerSampleInterlacing) {
    struct Case {
        bool mixed;
        std::optional<UINT32> interlaced, bottom_first;
        std::optional<bool> expected;
    };
    const std::optional<UINT32> none;
    const Case cases[] = {
        {true, none, none, std::nullopt},
        {true, 1u, none, true},
        {true, 1u, 0u, true},
        {true, 1u, 1u, false},  // bottom field first
        {true, 1u, 5u, false},
        {true, 0u, 1u, std::nullopt},
        {true, 2u, none, std::nullopt},
        {false, 1u, 1u, true},  // not mixed: the type's top-first stands
    };
    for (const Case& c : cases) {
        CurrentFormat f = format_of(SubtypeClass::Nv12, 16, 4);
        f.mixed_interlace = c.mixed;
        f.colour.interlaced = c.mixed ? std::nullopt : std::optional<bool>(true);
        callback_->set_format(f);
        auto sample = sample_memory(std::vector<std::uint8_t>(16 * 6, 1));
        if (c.interlaced) sample->SetUINT32(MFSampleExtension_Interlaced, *c.interlaced);
        if (c.bottom_first) sample->SetUINT32(MFSampleExtension_BottomFieldFirst, *c.bottom_first);
        ASSERT_EQ(read(sample.Get()), S_OK);
        auto frame = shared_->frames.take();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->colour.interlaced, c.expected)
            << c.mixed << " " << c.interlaced.value_or(99) << " " << c.bottom_first.value_or(99);
    }
}

// When the reader reports a new current type, the frames follow it; a type
// the frame path cannot take leaves the old format in place.
TEST_F(SampleCallbackTest, MediaTypeChange) {
    callback_->set_format(format_of(SubtypeClass::Nv12, 64, 16));
    reader_->current = video_type(subtype_yuy2, 32, 8);
    auto yuy2 = sample_2d(kFourccYuy2, 32, 8, false, 8, 64);
    ASSERT_EQ(read(yuy2.Get(), MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED), S_OK);
    auto frame = shared_->frames.take();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->format, PixelFormat::Yuy2);
    EXPECT_EQ(frame->width, 32u);
    EXPECT_EQ(frame->height, 8u);
    EXPECT_EQ(frame->pixels.size(), 32u * 8 * 2);
    EXPECT_EQ(callback_->format().subtype_class, SubtypeClass::Yuy2);

    reader_->current = video_type(subtype_mjpg, 32, 8);
    ASSERT_EQ(read(nullptr, MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED), S_OK);
    EXPECT_EQ(callback_->format().subtype_class, SubtypeClass::Yuy2);
    EXPECT_EQ(callback_->format().width, 32u);
}

// Before the open has stored a format there is nothing to make a frame of.
TEST_F(SampleCallbackTest, NoFrameWithoutFormat) {
    auto sample = sample_memory(std::vector<std::uint8_t>(1024, 1));
    ASSERT_EQ(read(sample.Get()), S_OK);
    EXPECT_FALSE(shared_->frames.take());
    EXPECT_EQ(reader_->reads.load(), 1);
}

// Frames the consumer did not take are replaced; their vectors are reused
// for the following frames, so a steady stream stops allocating.
TEST_F(SampleCallbackTest, ReplacedFramesRecycleTheirVectors) {
    callback_->set_format(format_of(SubtypeClass::Nv12, 64, 16));
    const std::vector<std::uint8_t> bytes(64 * 24, 3);
    for (int i = 0; i < 3; ++i) {
        auto sample = sample_memory(bytes);
        ASSERT_EQ(read(sample.Get()), S_OK);
    }
    EXPECT_EQ(shared_->frames.pooled(), 1u);  // the third frame reused the first one's vector
    auto frame = shared_->frames.take();
    ASSERT_TRUE(frame);
    const std::uint8_t* storage = frame->pixels.data();
    shared_->frames.give_back(std::move(frame->pixels));
    auto sample = sample_memory(bytes);
    ASSERT_EQ(read(sample.Get()), S_OK);
    frame = shared_->frames.take();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixels.data(), storage);  // the last one given back comes first
}

}  // namespace
}  // namespace tallowmere
