// The virtual capture card (tests/fakes/mf, loaded as mf.dll) driven through
// the real Media Foundation interfaces under Wine: listing, opening, the
// native types, and frames read with an asynchronous source reader, checked
// against the pixel values and positions its README documents.
//
// Threads: the test thread writes the configuration and drives the reader;
// Media Foundation's threads call ReadLog (its lock guards its records).
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/win/com_object.h"
#include "base/win/com_ptr.h"
#include "fakes/mf/frame_stamps.h"
#include "fakes/mf/sample_attributes.h"

namespace {

using Microsoft::WRL::ComPtr;
using tallowmere::ComObject;
using tallowmere::vcard::kSampleFrameNumber;

// The same device link as kLinkA8, in UTF-16 for the Media Foundation calls. The two literals must
// change together: tests write the narrow one into the configuration and then open or compare with
// this one.
constexpr const wchar_t* kLinkA =
    L"\\\\?\\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
// The UTF-8 form that goes into the configuration file; it is plain ASCII, so it matches kLinkA
// character for character.
constexpr const char* kLinkA8 = "\\\\?\\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";

// Converts UTF-8 to UTF-16. UTF-8 never needs more UTF-16 units than it has bytes, so the buffer
// is large enough. The explicit length means no terminator is converted or counted; empty or
// failing input yields 0 units and so an empty string.
std::wstring widen(std::string_view s) {
    std::wstring w(s.size() * 2 + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                      static_cast<int>(w.size()));
    w.resize(static_cast<std::size_t>(std::max(n, 0)));
    return w;
}

// Raw performance counter ticks, comparable across threads: ReadLog stamps arrivals on Media
// Foundation's threads and the tests subtract them on their own.
LONGLONG qpc() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Turns a tick difference into milliseconds. The arithmetic is done in double, so fractions
// survive: at 10 MHz, 166,666 ticks give 16.6666 ms.
double qpc_ms(LONGLONG ticks) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(f.QuadPart);
}

// The directory part of a module's path, lower-cased.
std::wstring module_dir(HMODULE m) {
    // Passing nullptr as the module gives the executable itself, which SetUp uses to compare the
    // two directories.
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
    std::wstring p(path, n);
    // The trailing separator is kept. Without any separator, npos + 1 wraps to 0 and the whole
    // string is erased, so a failed lookup gives an empty result.
    p.erase(p.find_last_of(L"\\/") + 1);
    // Windows paths ignore case, and the two module names may be reported in different case;
    // folding both makes a plain comparison valid.
    for (wchar_t& c : p) c = static_cast<wchar_t>(towlower(c));
    return p;
}

// ---------------------------------------------------------------------------
// What the README documents: geometry and code values of the test picture.

struct Geometry {
    std::uint32_t w, h;
    // First row below the colour bars: 360 rows give 240, 480 give 320, and 361 give 240 because
    // the division rounds down.
    std::uint32_t bars_end() const { return 2 * h / 3; }
    // The bottom third is split in half: the moving block above, the counter cells below. For 360
    // rows the block has rows 240 to 299 and the counter starts at 300.
    std::uint32_t counter_start() const { return bars_end() + (h - bars_end()) / 2; }
    // Each edge is computed as i * w / 8 from scratch, so rounding does not add up over the bars.
    // At width 641, bar 1 runs from 80 to 160 and its centre is 120.
    std::uint32_t bar_centre(std::uint32_t i) const { return (i * w / 8 + (i + 1) * w / 8) / 2; }
    // The counter has 16 cells laid out by the same rule as the bars; at width 640 cell 0 spans 0
    // to 39 and is read at column 20.
    std::uint32_t cell_centre(std::uint32_t i) const { return (i * w / 16 + (i + 1) * w / 16) / 2; }
    // A sixteenth of the width, rounded down to even and at least 2, so the block covers whole
    // chroma pairs: 640 gives 40, 1366 gives 84 rather than 85.
    std::uint32_t block_width() const { return std::max<std::uint32_t>(2, (w / 16) & ~1u); }
    // Left edge of the block for field number k, where frame n has the fields 2n and 2n + 1. At
    // width 720 a field advances 11 columns, and the result is rounded down to even: field 6 is at
    // 66, field 7 at 76 instead of 77. The modulo keeps the block's right edge inside the picture,
    // and needs a width greater than the block's.
    std::uint32_t block_x(std::uint64_t k) const {
        const std::uint32_t step = std::max<std::uint32_t>(2, (w / 32) & ~1u);
        return static_cast<std::uint32_t>((k * (step / 2)) % (w - block_width())) & ~1u;
    }
};

// One pixel's code values in a fixed component order, whatever order the bytes have in memory.
// View::at does the reordering, so pictures and palettes compare directly with ==.
struct Code {
    int a, b, c;  // Y, Cb, Cr or R, G, B
    friend bool operator==(const Code&, const Code&) = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// otherwise a mismatch would be shown as raw bytes.
void PrintTo(const Code& c, std::ostream* os) { *os << "(" << c.a << ", " << c.b << ", " << c.c << ")"; }

// Selects the expected code values. It is independent of Fmt: the same NV12 layout is checked with
// three of these palettes, depending on the matrix and range in the type line.
enum class Palette { Bt709Limited8, Bt709Limited10, Bt601Limited8, Bt709Full8, Rgb };

// Bars white, yellow, cyan, green, magenta, red, blue, black; then the 100 %
// white and the black of the bottom third.
const std::vector<Code>& palette(Palette p) {
    // Each table has ten entries, indexed by bar number, then 8 for full white and 9 for black.
    // The bars are at 75 %: limited-range white is 16 + 0.75 * 219 = 180.25, stored as 180. The
    // tables are static, so the returned reference stays valid after the call.
    static const std::vector<Code> bt709_8{{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                           {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128},
                                           {235, 128, 128}, {16, 128, 128}};
    // Ten-bit codes are rounded from the exact values, not scaled up from the 8-bit table:
    // yellow's luma is 674, whereas 4 * 168 would give 672.
    static const std::vector<Code> bt709_10{{721, 512, 512}, {674, 176, 543}, {581, 589, 176}, {534, 253, 207},
                                            {251, 771, 817}, {204, 435, 848}, {111, 848, 481}, {64, 512, 512},
                                            {940, 512, 512}, {64, 512, 512}};
    // The greys equal the BT.709 ones, because the luma weights sum to 1 in both matrices. The
    // coloured bars differ, which is how a wrong matrix shows: yellow is 162 here and 168 there.
    static const std::vector<Code> bt601_8{{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                           {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128},
                                           {235, 128, 128}, {16, 128, 128}};
    // Full range uses 0 to 255 with no offset for luma, so 75 % white is 0.75 * 255 = 191.25,
    // stored as 191, and black is 0 instead of 16.
    static const std::vector<Code> bt709_full{{191, 128, 128}, {177, 32, 137}, {151, 150, 32}, {137, 54, 41},
                                              {54, 202, 215},  {41, 106, 224}, {14, 224, 119}, {0, 128, 128},
                                              {255, 128, 128}, {0, 128, 128}};
    static const std::vector<Code> rgb{{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},     {191, 0, 191},
                                       {191, 0, 0},     {0, 0, 191},   {0, 0, 0},     {255, 255, 255}, {0, 0, 0}};
    switch (p) {
    case Palette::Bt709Limited8: return bt709_8;
    case Palette::Bt709Limited10: return bt709_10;
    case Palette::Bt601Limited8: return bt601_8;
    case Palette::Bt709Full8: return bt709_full;
    case Palette::Rgb: return rgb;
    }
    // The switch handles each enumerator, so this is reached only by a value outside the enum; it
    // gives the function a result on that path too.
    return bt709_8;
}

// Memory layouts that View can decode, not the names used in type lines: an ARGB32 picture is read
// as Rgb32 and an IYUV one as I420.
enum class Fmt { Nv12, P010, Yuy2, Uyvy, I420, Yv12, Rgb32 };

// A locked picture, read the way the README describes its layout.
struct View {
    // The caller must keep the buffer locked for as long as the view is used, since row0 points
    // straight into it.
    Fmt fmt;
    std::uint32_t w, h;
    const BYTE* row0;      // first picture row
    std::ptrdiff_t pitch;  // negative for bottom-up
    std::uint32_t rows;    // rows of the first plane in the buffer (chroma follows them)

    // The row index is made signed before the multiplication, so a negative pitch walks backwards
    // through memory: with -2560, row 3 starts 7680 bytes before row0.
    const BYTE* luma_row(std::uint32_t y) const { return row0 + static_cast<std::ptrdiff_t>(y) * pitch; }
    // Start of chroma row j. Planes are numbered in memory order, and the interleaved formats have
    // one, so they ignore `plane`. The offset uses the buffer's rows, not the picture's height:
    // 1408 x 776 padding around 768 rows puts the chroma after row 776. Planar chroma has half the
    // pitch; with pitch 704 and 368 rows, plane 1 begins 184 rows of 352 bytes after plane 0.
    const BYTE* chroma(std::uint32_t plane, std::uint32_t j) const {
        const BYTE* c = row0 + pitch * static_cast<std::ptrdiff_t>(rows);
        if (fmt == Fmt::Nv12 || fmt == Fmt::P010) return c + static_cast<std::ptrdiff_t>(j) * pitch;
        const std::ptrdiff_t half = pitch / 2;
        return c + half * static_cast<std::ptrdiff_t>(plane * ((rows + 1) / 2) + j);
    }
    // P010 keeps its ten bits at the top of a little-endian 16-bit word. The bytes 0x40 0xB4 form
    // 0xB440, and shifting right by 6 gives 721, the 75 % white of the 10-bit palette.
    static int p010(const BYTE* p) { return (p[0] | p[1] << 8) >> 6; }

    // Reads one pixel as Y, Cb, Cr or R, G, B. Horizontally neighbouring pixels share a chroma
    // sample, so k = x / 2 picks the pair; the 4:2:0 formats also share it between two rows, hence
    // y / 2.
    Code at(std::uint32_t x, std::uint32_t y) const {
        const std::uint32_t k = x / 2;
        switch (fmt) {
        // Cb and Cr alternate byte by byte: for x = 5 the pair index is 2, and the chroma is read
        // at bytes 4 and 5 of the chroma row.
        case Fmt::Nv12: {
            const BYTE* c = chroma(0, y / 2) + 2 * k;
            return {luma_row(y)[x], c[0], c[1]};
        }
        // As NV12 but with two bytes per component, so a luma sample is 2 bytes along and a chroma
        // pair 4.
        case Fmt::P010: {
            const BYTE* c = chroma(0, y / 2) + 4 * k;
            return {p010(luma_row(y) + 2 * x), p010(c), p010(c + 2)};
        }
        case Fmt::I420: return {luma_row(y)[x], chroma(0, y / 2)[k], chroma(1, y / 2)[k]};
        // YV12 stores Cr before Cb, so the plane numbers are swapped relative to I420 to keep Cb
        // in `b` and Cr in `c`.
        case Fmt::Yv12: return {luma_row(y)[x], chroma(1, y / 2)[k], chroma(0, y / 2)[k]};
        // Four bytes hold two pixels as Y0 Cb Y1 Cr. For x = 5 the group starts at byte 8 and the
        // odd pixel takes its luma from byte 2 of the group.
        case Fmt::Yuy2: {
            const BYTE* p = luma_row(y) + 4 * k;
            return {p[x % 2 ? 2 : 0], p[1], p[3]};
        }
        // The same grouping with chroma first: Cb Y0 Cr Y1, so luma sits at the odd bytes.
        case Fmt::Uyvy: {
            const BYTE* p = luma_row(y) + 4 * k;
            return {p[x % 2 ? 3 : 1], p[0], p[2]};
        }
        // Memory order is B, G, R and a fourth byte, so the indices run backwards to give R, G, B.
        // The fourth byte is not looked at, which lets ARGB32 pictures share this case.
        case Fmt::Rgb32: {
            const BYTE* p = luma_row(y) + 4 * x;
            return {p[2], p[1], p[0]};
        }
        }
        return {};
    }
};

// Checks one picture: the bars, the counter (returned), the block of each
// field. `second_rows`: which rows show the block at its second-field
// position (none, odd or even).
enum class SecondField { None, OddRows, EvenRows };

// Works from top to bottom: bars, then counter, then block. The counter must be decoded before the
// block, whose expected position is computed from it, so a misread counter makes the block checks
// fail as well. Failures are recorded without stopping, and the decoded number is returned in any
// case for the caller to compare with the frame it expects.
std::optional<std::uint64_t> check_picture(const View& v, Palette pal, SecondField second) {
    const Geometry g{v.w, v.h};
    const auto& colours = palette(pal);
    // Full white and black from the end of the palette; the bars' own white at index 0 is the 75 %
    // one and would not match the counter or the block.
    const Code white = colours[8], black = colours[9];
    // For RGB the `luma` helper below returns the red component, since that is what Code holds in
    // `a`.
    const bool rgb = v.fmt == Fmt::Rgb32;
    // Luma only in the bottom third: its chroma is neutral except where a
    // chroma sample straddles the bars' edge.
    const auto luma = [&](std::uint32_t x, std::uint32_t y) { return v.at(x, y).a; };

    for (std::uint32_t i = 0; i < 8; ++i) {
        // First, middle and next-to-last row of the bars: 0, 120 and 238 for 360 rows. Stopping
        // two rows short of the end keeps the last probe off a 4:2:0 chroma row that is shared
        // with the bottom third.
        for (std::uint32_t y : {0u, g.bars_end() / 2, g.bars_end() - 2}) {
            EXPECT_EQ(v.at(g.bar_centre(i), y), colours[i]) << "bar " << i << " at row " << y;
        }
    }
    // Bars of every row kind end at the same column: check the edges.
    for (std::uint32_t i = 1; i < 8; ++i) {
        // Only luma is compared at the edges, since an edge may fall inside a chroma pair: at
        // width 1366 bar 2 starts at column 341, which shares its chroma with column 340 of bar 1.
        const std::uint32_t x = i * v.w / 8;
        EXPECT_EQ(luma(x, 1), colours[i].a) << "first column of bar " << i;
        EXPECT_EQ(luma(x - 1, 1), colours[i - 1].a) << "last column of bar " << i - 1;
    }

    std::uint64_t counter = 0;
    // Middle row of the counter strip; for 360 rows that is (300 + 360) / 2 = 330.
    const std::uint32_t cy = (g.counter_start() + v.h) / 2;
    for (std::uint32_t i = 0; i < 16; ++i) {
        const int y = luma(g.cell_centre(i), cy);
        EXPECT_TRUE(y == white.a || y == black.a) << "counter cell " << i << " is " << y;
        // The leftmost cell is the highest bit, white meaning 1: frame 5 has cells 13 and 15
        // white. A cell that is neither white nor black fails the check above and counts as 0.
        // Sixteen cells hold numbers up to 65535.
        counter = counter << 1 | (y == white.a ? 1u : 0u);
    }
    // The loop above judged RGB cells by red alone; here green must equal red in the first cell.
    if (rgb) {
        EXPECT_EQ(v.at(g.cell_centre(0), cy).b, v.at(g.cell_centre(0), cy).a);  // grey, not coloured
    }

    // Four rows directly under the bars give two even and two odd ones, so both fields of an
    // interlaced picture are covered.
    for (std::uint32_t y = g.bars_end(); y < g.bars_end() + 4; ++y) {
        const bool odd = y % 2 != 0;
        // With OddRows the even rows carry the earlier field, with EvenRows the odd ones do; with
        // None both kinds are expected at the same position.
        const bool is_second = (second == SecondField::OddRows && odd) || (second == SecondField::EvenRows && !odd);
        // The frame's first field is number 2 * counter, its second one more. For frame 3 at width
        // 720 the first field's rows have the block at 66 and the second field's rows at 76.
        const std::uint32_t x0 = g.block_x(2 * counter + (is_second ? 1 : 0));
        EXPECT_EQ(luma(x0, y), white.a) << "block start, row " << y;
        EXPECT_EQ(luma(x0 + g.block_width() - 1, y), white.a) << "block end, row " << y;
        // In frame 0 the block touches the left border, so there is no column before it to read.
        if (x0 > 0) EXPECT_EQ(luma(x0 - 1, y), black.a) << "left of the block, row " << y;
        if (x0 + g.block_width() < v.w)
            EXPECT_EQ(luma(x0 + g.block_width(), y), black.a) << "right of block, row " << y;
    }
    return counter;
}

// ---------------------------------------------------------------------------
// An asynchronous reader's callback that keeps what it is given.

struct Read {
    // One entry per OnReadSample call, not per sample. `sample` is null both when the call brought
    // none and when the sample fell outside the range being kept, so it does not by itself mark a
    // gap.
    HRESULT hr = S_OK;
    DWORD flags = 0;
    LONGLONG at = 0;
    // Holding this reference keeps the sample's buffers from going back to the card, which is why
    // ReadLog keeps a chosen few.
    ComPtr<IMFSample> sample;
};

// Drives the reading as well as recording it: each callback logs its arguments and then requests
// the next sample, so after the first ReadSample the test thread just waits. The destructor is
// private, so the object ends through Release and may be held by the reader and the test at once.
class ReadLog final : public ComObject<IMFSourceReaderCallback> {
public:
    // A manual-reset event: once set it stays set, so wait() succeeds even if the stream finished
    // before the test began waiting.
    ReadLog() { done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }


    // The lock is held to the end, including the ReadSample call, and detach() relies on that. The
    // mutex is not recursive, so this also relies on the asynchronous reader delivering the next
    // sample in a separate call rather than from inside ReadSample.
    STDMETHODIMP OnReadSample(HRESULT hr, DWORD, DWORD flags, LONGLONG, IMFSample* sample) override {
        std::lock_guard g(lock_);
        Read r;
        r.hr = hr;
        r.flags = flags;
        // Taken on arrival, before any checking of the picture, so the pacing tests measure
        // delivery and not their own work.
        r.at = qpc();
        // Keep a few samples only: their buffers hold whole frames.
        if (sample && samples_ >= keep_from_ && samples_ < keep_from_ + keep_) r.sample = sample;
        // Counted after the keep test above, so that test compares a zero-based index: keep 8 from
        // 2 holds samples 2 to 9. Calls without a sample are logged but do not advance the count.
        if (sample) ++samples_;
        reads_.push_back(std::move(r));
        // A failed status, the end of the stream or a stream error ends the run, whatever number
        // of samples was asked for.
        const bool over = FAILED(hr) || (flags & (MF_SOURCE_READERF_ENDOFSTREAM | MF_SOURCE_READERF_ERROR));
        // With want_ at 0 the event is set only when the stream is over, which is what the tests
        // for a stream's end wait for.
        if (over || (want_ && samples_ >= want_)) SetEvent(done_);
        // Nothing is requested after the last wanted sample, so with ten wanted and no empty calls
        // the log holds exactly ten entries.
        if (!over && reader_ && (!want_ || samples_ < want_))
            reader_->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
        return S_OK;
    }
    STDMETHODIMP OnFlush(DWORD) override { return S_OK; }
    STDMETHODIMP OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

    // Reads until `want` samples (0: until stopped), keeping `keep` of them
    // from the sample with index `keep_from` on.
    void arm(IMFSourceReader* reader, std::size_t want, std::size_t keep, std::size_t keep_from) {
        // Must come before the first ReadSample; otherwise the callback would find no reader and
        // the chain would stop after one call. The sample count, the log and the event are not
        // reset, so one log serves one run.
        std::lock_guard g(lock_);
        reader_ = reader;
        want_ = want;
        keep_ = keep;
        keep_from_ = keep_from;
    }
    // No further ReadSample from the callback after this returns.
    void detach() {
        // Taking the lock waits for a callback that is already running and may be about to use
        // reader_; a later one finds null and requests nothing.
        std::lock_guard g(lock_);
        reader_ = nullptr;
    }
    // Returns false on a timeout. It touches only the event handle, so it must not take the lock:
    // the callback needs the lock to make progress.
    bool wait(DWORD ms) const { return WaitForSingleObject(done_, ms) == WAIT_OBJECT_0; }
    // Returns a copy made under the lock, so the tests can go through it while callbacks may still
    // be adding entries. The copied entries hold their own sample references and outlast
    // Capture::close().
    std::vector<Read> reads() const {
        std::lock_guard g(lock_);
        return reads_;
    }
    // Number of callbacks so far, including those without a sample; it can be read while the
    // stream is running.
    std::size_t count() const {
        std::lock_guard g(lock_);
        return reads_.size();
    }

private:
    ~ReadLog() override { CloseHandle(done_); }

    // Guards the members below; mutable so that the const readers can lock it.
    mutable std::mutex lock_;
    HANDLE done_;
    IMFSourceReader* reader_ = nullptr;  // weak: the reader holds this callback
    // want_ of 0 means no limit. samples_ counts samples delivered, while reads_ grows with each
    // callback.
    std::size_t want_ = 0, keep_ = 0, keep_from_ = 0, samples_ = 0;
    std::vector<Read> reads_;
};

// A device source with an asynchronous reader over it.
struct Capture {
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFSourceReader> reader;
    ComPtr<ReadLog> log;

    // A failed ASSERT leaves the test function early; closing here still shuts the source down in
    // that case.
    ~Capture() { close(); }
    void close() {
        // The order matters: first stop the callback from using its raw reader pointer, then shut
        // the source down, then drop the reader. The log is left alone so that its records can
        // still be read. A second call is harmless, because the source is null by then.
        if (log) log->detach();
        if (source) source->Shutdown();
        reader.Reset();
        source.Reset();
    }
};

// A null link leaves the link attribute out altogether, which is how the tests ask for a source
// without naming a device. On success the caller receives a reference and has to call Shutdown
// before letting it go.
HRESULT create_source(const wchar_t* link, IMFMediaSource** source) {
    ComPtr<IMFAttributes> a;
    HRESULT hr = MFCreateAttributes(&a, 2);
    if (FAILED(hr)) return hr;
    a->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    if (link) a->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, link);
    return MFCreateDeviceSource(a.Get(), source);
}

// Opens the device, sets native type `index` and starts reading.
HRESULT start_capture(Capture& c, const wchar_t* link, DWORD index, std::size_t want, std::size_t keep,
                      std::size_t keep_from = 0) {
    // Each failure below returns at once and leaves what was already created in `c`, whose
    // destructor cleans it up.
    HRESULT hr = create_source(link, &c.source);
    if (FAILED(hr)) return hr;
    c.log = tallowmere::adopt_com(new ReadLog());
    ComPtr<IMFAttributes> a;
    MFCreateAttributes(&a, 2);
    // This attribute makes the reader asynchronous, and it is read when the reader is created; it
    // cannot be added afterwards. From here on the reader keeps the log alive.
    a->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, c.log.Get());
    a->SetUINT32(MF_LOW_LATENCY, TRUE);
    if (FAILED(hr = MFCreateSourceReaderFromMediaSource(c.source.Get(), a.Get(), &c.reader))) return hr;
    ComPtr<IMFMediaType> type;
    // The index counts the device's type lines from 0. Selecting the native type as it stands
    // means no conversion is asked of the reader.
    if (FAILED(hr = c.reader->GetNativeMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, index, &type))) return hr;
    if (FAILED(hr = c.reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type.Get()))) return hr;
    c.reader->SetStreamSelection(MF_SOURCE_READER_FIRST_VIDEO_STREAM, TRUE);
    // Armed before the first request, because the callback can run on another thread before
    // ReadSample returns here.
    c.log->arm(c.reader.Get(), want, keep, keep_from);
    // Starts the chain; the later requests come from ReadLog::OnReadSample.
    return c.reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
}

// Each string keeps its own result, since a device may lack its name and still have a link, or the
// other way round. The E_FAIL defaults cannot be mistaken for a successful read.
struct Listed {
    HRESULT name_hr = E_FAIL, link_hr = E_FAIL;
    std::wstring name, link;
    GUID type{};
};

// Lists the devices of one source type, video capture unless told otherwise, and copies their
// attributes so that no COM object outlives the call.
std::vector<Listed> list(const GUID& source_type = MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID) {
    std::vector<Listed> out;
    ComPtr<IMFAttributes> a;
    MFCreateAttributes(&a, 1);
    a->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, source_type);
    IMFActivate** devices = nullptr;
    UINT32 n = 0;
    // If the call fails, the failure is recorded and n is still 0, so the result is an empty list.
    EXPECT_EQ(MFEnumDeviceSources(a.Get(), &devices, &n), S_OK);
    for (UINT32 i = 0; i < n; ++i) {
        Listed l;
        wchar_t* s = nullptr;
        UINT32 len = 0;
        if (SUCCEEDED(l.name_hr = devices[i]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &s, &len))) {
            // The length excludes the terminator. The string was allocated for the caller and is
            // freed once copied.
            l.name.assign(s, len);
            CoTaskMemFree(s);
        }
        if (SUCCEEDED(l.link_hr = devices[i]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK,
                                                                 &s, &len))) {
            l.link.assign(s, len);
            CoTaskMemFree(s);
        }
        devices[i]->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &l.type);
        // The array and its elements are owned separately: each activation object needs its
        // Release before the array itself is freed below.
        devices[i]->Release();
        out.push_back(std::move(l));
    }
    CoTaskMemFree(devices);
    return out;
}

// Native types as the source's own descriptor holds them.
std::vector<ComPtr<IMFMediaType>> native_types(IMFMediaSource* source) {
    // Walks source, presentation descriptor, first stream and type handler, without a reader in
    // between. A failure at any step returns an empty list, which the callers' size checks report.
    std::vector<ComPtr<IMFMediaType>> out;
    ComPtr<IMFPresentationDescriptor> pd;
    ComPtr<IMFStreamDescriptor> sd;
    ComPtr<IMFMediaTypeHandler> h;
    BOOL selected = FALSE;
    DWORD n = 0;
    if (FAILED(source->CreatePresentationDescriptor(&pd)) || FAILED(pd->GetStreamDescriptorByIndex(0, &selected, &sd)) ||
        FAILED(sd->GetMediaTypeHandler(&h)) || FAILED(h->GetMediaTypeCount(&n)))
        return out;
    for (DWORD i = 0; i < n; ++i) {
        ComPtr<IMFMediaType> t;
        // A type that cannot be fetched is left out and so shows up as a wrong count in the test.
        if (SUCCEEDED(h->GetMediaTypeByIndex(i, &t))) out.push_back(t);
    }
    return out;
}

class VirtualCard : public ::testing::Test {
protected:
    // Runs once for the whole suite. COM is started before Media Foundation, and both are ended in
    // the reverse order.
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        MFStartup(MF_VERSION, MFSTARTUP_FULL);
    }
    static void TearDownTestSuite() {
        MFShutdown();
        CoUninitialize();
    }

    void SetUp() override {
        // Wine's own mf.dll aborts the process in MFCreateDeviceSource: make
        // sure the fake beside this executable is the one loaded.
        const HMODULE mf = GetModuleHandleW(L"mf.dll");
        // This looks up a module that is already loaded and adds no reference; it does not load
        // mf.dll. A failed ASSERT here keeps the test body from running.
        ASSERT_NE(mf, nullptr);
        ASSERT_EQ(module_dir(mf), module_dir(nullptr)) << "mf.dll is not the virtual card (WINEDLLOVERRIDES=mf=n?)";

        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        // GetTempPathW ends its result with a backslash, so the name can follow directly. The
        // process id keeps executables running side by side from sharing a configuration.
        path_ = std::wstring(dir) + L"tm-virtual-card-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        // The variable is set before the file exists; until write_config runs it names a missing
        // file, which counts as no card.
        SetEnvironmentVariableW(L"TM_VIRTUAL_CARD", path_.c_str());
    }
    void TearDown() override {
        // Other tests in this executable must see no card.
        SetEnvironmentVariableW(L"TM_VIRTUAL_CARD", nullptr);
        // Removes the configuration so that it does not stay behind in the temporary directory.
        DeleteFileW(path_.c_str());
    }

    // Replaces the file in one step, as a test changing a running card should.
    void write_config(std::string_view text) {
        // Written under another name in the same directory, then renamed over the target, so a
        // card polling the file sees either the old text or the new one and not a half-written
        // file.
        const std::wstring tmp = path_ + L".new";
        HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        // The file was opened without sharing, so it has to be closed before it can be moved.
        CloseHandle(f);
        // An ASSERT in a helper leaves the helper only; the calling test records the failure and
        // carries on.
        ASSERT_TRUE(MoveFileExW(tmp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING));
    }

    std::wstring path_;
};

// Builds a device line followed by its option lines: device("A", link, "gone\n") gives two lines.
// `rest` must bring its own line ends, or a second device appended to it would run into its last
// line.
std::string device(std::string_view name, std::string_view link, std::string_view rest) {
    std::string s = "device \"";
    s.append(name).append("\" \"").append(link).append("\"\n").append(rest);
    return s;
}

// ---------------------------------------------------------------------------

TEST_F(VirtualCard, ListsConfiguredDevicesInOrderWithTheirAttributes) {
    write_config(
        "# two cards and a webcam; the unplugged one is not listed\n"
        "device \"Game Capture HD60 X\" \"" +
        std::string(kLinkA8) +
        "\"\n"
        "  type NV12 1920x1080 60/1\n"
        "device \"USB Video (Magewell)\" \"\\\\?\\usb#vid_2935&pid_0001&mi_00#1&0&0#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global\"\n"
        "device \"Gone Card\" \"\\\\?\\gone\" gone\n"
        "device \"Aufnahmegerät ß\" \"\\\\?\\umlaut\"\n"
        "device \"x\" \"\\\\?\\noname\" noname\n"
        "device \"Bad\" \"\\\\?\\badname\" badname\n"
        "device \"No Link\" \"\\\\?\\nolink\" nolink\n");
    // Seven device lines are written and six devices expected, in file order; the one marked as
    // gone takes no place in the list.
    const auto devs = list();
    ASSERT_EQ(devs.size(), 6u);
    EXPECT_EQ(devs[0].name, L"Game Capture HD60 X");
    EXPECT_EQ(devs[0].link, kLinkA);
    EXPECT_EQ(devs[0].type, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    EXPECT_EQ(devs[1].name, L"USB Video (Magewell)");
    // The file holds the name as UTF-8 and the listing returns UTF-16: each of the two non-ASCII
    // letters is two bytes there and one unit here.
    EXPECT_EQ(devs[2].name, L"Aufnahmeger\u00e4t \u00df");
    EXPECT_EQ(devs[2].link, L"\\\\?\\umlaut");
    // A missing name must not hide the device: the attribute is reported as absent while the link
    // can still be read.
    EXPECT_EQ(devs[3].name_hr, MF_E_ATTRIBUTENOTFOUND);
    EXPECT_EQ(devs[3].link, L"\\\\?\\noname");
    ASSERT_EQ(devs[4].name.size(), 4u);
    // The name ends in a lone high surrogate, which is not valid UTF-16. It must come through the
    // listing unaltered, so that code reading names can be tried on it.
    EXPECT_EQ(devs[4].name.back(), static_cast<wchar_t>(0xD800));
    EXPECT_EQ(devs[5].name, L"No Link");
    EXPECT_EQ(devs[5].link_hr, MF_E_ATTRIBUTENOTFOUND);
}

TEST_F(VirtualCard, ListsNothingWithoutAUsableConfiguration) {
    SetEnvironmentVariableW(L"TM_VIRTUAL_CARD", nullptr);
    EXPECT_TRUE(list().empty()) << "no variable";
    SetEnvironmentVariableW(L"TM_VIRTUAL_CARD", (path_ + L".missing").c_str());
    EXPECT_TRUE(list().empty()) << "no file";
    SetEnvironmentVariableW(L"TM_VIRTUAL_CARD", path_.c_str());
    write_config(device("A", "\\\\?\\a", ""));
    EXPECT_TRUE(list(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_AUDCAP_GUID).empty()) << "audio devices";
    // The same file does list its video device, so the empty audio list above comes from the
    // source type asked for.
    EXPECT_EQ(list().size(), 1u);
}

// Scripts on the Unix side name the file with a Unix path.
TEST_F(VirtualCard, AcceptsAUnixPath) {
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    // The step through void* converts between unrelated function pointer types without a compiler
    // warning about the cast.
    const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // The function is exported by Wine's kernel32 only; on Windows the lookup gives null and the
    // test is skipped.
    if (!to_unix) GTEST_SKIP() << "not running under Wine";
    write_config(device("A", "\\\\?\\a", ""));
    char* unix_path = to_unix(path_.c_str());
    ASSERT_NE(unix_path, nullptr);
    ASSERT_EQ(unix_path[0], '/');
    SetEnvironmentVariableW(L"TM_VIRTUAL_CARD", widen(unix_path).c_str());
    // The returned string belongs to the caller and comes from the process heap. It is freed after
    // widen has copied it into the environment.
    HeapFree(GetProcessHeap(), 0, unix_path);
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(VirtualCard, RereadsTheFileAtEveryListing) {
    write_config(device("A", "\\\\?\\a", ""));
    EXPECT_EQ(list().size(), 1u);
    // The file is rewritten between listings with no other signal to the card, so each new count
    // proves that the file was read again.
    write_config(device("A", "\\\\?\\a", "") + device("B", "\\\\?\\b", ""));
    EXPECT_EQ(list().size(), 2u) << "plugged in";
    // Here `gone` is an option line under the device; the listing test puts the same word on the
    // device line itself.
    write_config(device("A", "\\\\?\\a", "gone\n") + device("B", "\\\\?\\b", ""));
    const auto devs = list();
    ASSERT_EQ(devs.size(), 1u) << "unplugged";
    EXPECT_EQ(devs[0].name, L"B");
}

// Each malformed line is ignored on its own; the rest of the file stands.
TEST_F(VirtualCard, IgnoresMalformedLinesOneByOne) {
    struct Case {
        const char* text;
        std::size_t devices;
        std::size_t types_of_first;  // native types of the first listed device
    };
    const Case cases[] = {
        {"device \"A\"\n  type NV12 640x360 30/1\n", 0, 0},
        {"type NV12 640x360 30/1\ndevice \"A\" \"\\\\?\\a\"\n", 1, 1},  // type before any device; A gets the stand-in type
        {"device \"A\" \"\\\\?\\a\"\n type NV12 640x360\n type NV12 640x360 30/1\n", 1, 1},
        {"device \"A\" \"\\\\?\\a\"\n type NV12 640*360 30/1\n type NV12 640x360 30/1 x=1\n type NV12 640x360 30/1\n",
         1, 1},
        {"device \"A\" \"\\\\?\\a\"\n type NV12 640x360 30/1 stride=-640\n type P010 640x360 30/1 buffer=2d\n", 1, 1},
        {"device \"A\" \"\\\\?\\a\"\n type NV12 640x360 30/1 pitch=600\n type NV12 640x360 30/1 rows=300\n", 1, 1},
        {"device \"A\" \"\\\\?\\a\"\n type YUY2 640x360 30/1 rows=400\n type XX 640x360 30/1\n", 1, 1},
        {"device \"A\" \"\\\\?\\a\"\n open=0x8007002\n frames=x\n open=0x00000001\n hello\n", 1, 1},
        {"device \"A\" \"\\\\?\\a\" bogus\n type NV12 640x360 30/1\ndevice \"B\" \"\\\\?\\b\"\n", 1, 1},
        {"device \"A \"\\\\?\\a\"\ndevice \"B\" \"\\\\?\\b\"\n type NV12 640x360 30/1\n type YUY2 640x360 30/1\n", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_config(c.text);
        const auto devs = list();
        ASSERT_EQ(devs.size(), c.devices);
        // Nothing was listed, so there is no link to open.
        if (devs.empty()) continue;
        ComPtr<IMFMediaSource> s;
        ASSERT_EQ(create_source(devs[0].link.c_str(), &s), S_OK);
        EXPECT_EQ(native_types(s.Get()).size(), c.types_of_first);
        s->Shutdown();
    }
}

TEST_F(VirtualCard, CreateDeviceSourceAnswersAsConfigured) {
    write_config(device("Ok", "\\\\?\\ok", "") + device("Busy", "\\\\?\\busy", "open=0x80070020\n") +
                 device("Denied", "\\\\?\\denied", "open=0x80070005\n") +
                 device("Fail", "\\\\?\\fail", "open=0x80004005\n") + device("Hw", "\\\\?\\hw", "open=0xc00d3704\n") +
                 device("Gone", "\\\\?\\gone", "gone\n"));
    struct Case {
        const wchar_t* link;
        HRESULT hr;
    };
    const Case cases[] = {
        {L"\\\\?\\ok", S_OK},
        {L"\\\\?\\OK", S_OK},  // links compare with ASCII case folded
        {L"\\\\?\\busy", static_cast<HRESULT>(0x80070020)},
        {L"\\\\?\\denied", E_ACCESSDENIED},
        {L"\\\\?\\fail", E_FAIL},
        {L"\\\\?\\hw", static_cast<HRESULT>(0xC00D3704)},
        {L"\\\\?\\gone", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {L"\\\\?\\unknown", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {nullptr, MF_E_ATTRIBUTENOTFOUND},
    };
    for (const Case& c : cases) {
        // Copies the link unit by unit into a narrow string for the message, which works because
        // these links are ASCII.
        SCOPED_TRACE(testing::Message() << (c.link ? std::string(c.link, c.link + wcslen(c.link)) : "(no link)"));
        ComPtr<IMFMediaSource> s;
        EXPECT_EQ(create_source(c.link, &s), c.hr);
        // A refused open must leave the pointer null as well as return the configured code.
        EXPECT_EQ(s != nullptr, c.hr == S_OK);
        // A source that was opened has to be shut down explicitly; releasing the last reference
        // does not replace that.
        if (s) EXPECT_EQ(s->Shutdown(), S_OK);
    }
}

// The trace the soak run counts the program's attempts by: one line per
// listing and per open, in order, and nothing without the variable.
TEST_F(VirtualCard, TracesListingsAndOpensWhenAsked) {
    // Derived from path_, so it is separate for each process too. It is deleted first, because the
    // test counts every line in it.
    const std::wstring trace = path_ + L".trace";
    DeleteFileW(trace.c_str());
    // Reads the trace as it stands at the moment of the call. A missing file gives no lines, and a
    // last line without a line end is left out.
    auto lines = [&] {
        std::vector<std::string> out;
        std::FILE* f = _wfopen(trace.c_str(), L"rb");
        if (!f) return out;
        std::string text;
        char buf[4096];
        for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
        std::fclose(f);
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        return out;
    };
    write_config(device("Ok", "\\\\?\\ok", "") + device("Busy", "\\\\?\\busy", "open=0x80070020\n") +
                 device("Gone", "\\\\?\\gone", "gone\n"));
    EXPECT_EQ(list().size(), 2u);
    // Listings made before the variable is set must leave no line, so this one is absent from the
    // expected lines below.
    EXPECT_TRUE(lines().empty()) << "traced without TM_VIRTUAL_CARD_TRACE";

    SetEnvironmentVariableW(L"TM_VIRTUAL_CARD_TRACE", trace.c_str());
    EXPECT_EQ(list().size(), 2u);
    ComPtr<IMFMediaSource> s, busy;
    ASSERT_EQ(create_source(L"\\\\?\\ok", &s), S_OK);
    s->Shutdown();
    EXPECT_EQ(create_source(L"\\\\?\\busy", &busy), static_cast<HRESULT>(0x80070020));
    EXPECT_EQ(list(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_AUDCAP_GUID).size(), 0u);  // not a video listing: no line
    // An empty configuration is still a listing: it adds the line with a count of 0.
    write_config("");
    EXPECT_EQ(list().size(), 0u);
    // Cleared here because TearDown resets only the configuration variable. The listing that
    // follows must add nothing.
    SetEnvironmentVariableW(L"TM_VIRTUAL_CARD_TRACE", nullptr);
    EXPECT_EQ(list().size(), 0u);

    const std::vector<std::string> got = lines();
    DeleteFileW(trace.c_str());
    // The text after each line's time stamp: a listing gives its count and links, an open gives
    // the link and its result as eight hex digits, whether it succeeded or not.
    const char* want[] = {"list 2 \\\\?\\ok \\\\?\\busy", "open \\\\?\\ok 0x00000000", "open \\\\?\\busy 0x80070020",
                          "list 0"};
    ASSERT_EQ(got.size(), std::size(want));
    double last = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i]);
        // The first space separates the time from the rest, which may contain further spaces: the
        // stamp goes through stod and the remainder is compared as a whole.
        const std::size_t space = got[i].find(' ');
        ASSERT_NE(space, std::string::npos);
        EXPECT_EQ(got[i].substr(space + 1), want[i]);
        const double ms = std::stod(got[i].substr(0, space));
        // Equal stamps are allowed, since two events may fall within the resolution of the printed
        // time.
        EXPECT_GE(ms, last) << "stamps out of order";
        last = ms;
    }
}

TEST_F(VirtualCard, ActivationObjectsOpenTheirDevice) {
    write_config(device("Ok", "\\\\?\\ok", "type NV12 640x360 30/1\n") +
                 device("Busy", "\\\\?\\busy", "open=0x80070020\n"));
    ComPtr<IMFAttributes> a;
    MFCreateAttributes(&a, 1);
    a->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    IMFActivate** devices = nullptr;
    UINT32 n = 0;
    ASSERT_EQ(MFEnumDeviceSources(a.Get(), &devices, &n), S_OK);
    ASSERT_EQ(n, 2u);
    ComPtr<IMFMediaSource> s1, s2, busy;
    EXPECT_EQ(devices[0]->ActivateObject(IID_PPV_ARGS(&s1)), S_OK);
    EXPECT_EQ(devices[0]->ActivateObject(IID_PPV_ARGS(&s2)), S_OK);
    // Activating twice hands out one source, so shutting it down through the activation object
    // below ends both pointers.
    EXPECT_EQ(s1.Get(), s2.Get()) << "the same source until ShutdownObject";
    EXPECT_EQ(devices[0]->ShutdownObject(), S_OK);
    DWORD ch = 0;
    // The reference is still held and the object still answers, but only with the shutdown error.
    EXPECT_EQ(s1->GetCharacteristics(&ch), MF_E_SHUTDOWN);
    // A device that cannot be opened is listed all the same; the configured error appears on
    // activation, as it does from MFCreateDeviceSource.
    EXPECT_EQ(devices[1]->ActivateObject(IID_PPV_ARGS(&busy)), static_cast<HRESULT>(0x80070020));
    for (UINT32 i = 0; i < n; ++i) devices[i]->Release();
    CoTaskMemFree(devices);
}

TEST_F(VirtualCard, NativeTypesCarryExactlyTheConfiguredAttributes) {
    write_config(device("A", kLinkA8,
                        "type NV12 1920x1080 60/1\n"
                        "type P010 3840x2160 60000/1001 transfer=pq matrix=bt2020 primaries=bt2020 range=limited par=1:1\n"
                        "type YUY2 720x480 30000/1001 interlace=tff matrix=bt601 range=full\n"
                        "type RGB32 1280x720 60/1 stride=-5120\n"
                        "type NV12 1366x768 60/1 pitch=1408 rows=776 interlace=mixed transfer=hlg par=10:11\n"
                        "type MJPG 1280x720 30/1 stride=none interlace=none\n"
                        "type - 640x480 30/1\n"
                        "type NV12 - -\n"
                        "type v210 1920x1080 50/1 interlace=6\n"));
    // Also what the u32 helper returns for a missing attribute, so one comparison covers both
    // value and absence. No expected value equals it; the stride -5120 becomes 0xFFFFEC00.
    constexpr std::uint32_t kNo = 0xFFFFFFFF;  // attribute absent
    struct Case {
        std::uint32_t fourcc;          // Data1 of the subtype, kNo: none
        std::uint32_t w, h, num, den;  // w kNo: no size; num kNo: no rate
        std::uint32_t stride, interlace, matrix, range, transfer, primaries, par_n, par_d;
    };
    // In the order of the type lines above. Without a stride option the expected stride follows
    // from the format: 3840 two-byte samples make 7680 for P010, and 720 pixels make 1440 for
    // YUY2. A configured pitch becomes the stride, as 1408 does. A line without an interlace
    // option still carries 2, progressive; interlace=none removes the attribute.
    const Case cases[] = {
        {MFVideoFormat_NV12.Data1, 1920, 1080, 60, 1, 1920, 2, kNo, kNo, kNo, kNo, kNo, 0},
        {MFVideoFormat_P010.Data1, 3840, 2160, 60000, 1001, 7680, 2, 4, 2, 15, 9, 1, 1},
        {MFVideoFormat_YUY2.Data1, 720, 480, 30000, 1001, 1440, 3, 2, 1, kNo, kNo, kNo, 0},
        {MFVideoFormat_RGB32.Data1, 1280, 720, 60, 1, static_cast<std::uint32_t>(-5120), 2, kNo, kNo, kNo, kNo, kNo, 0},
        {MFVideoFormat_NV12.Data1, 1366, 768, 60, 1, 1408, 7, kNo, kNo, 16, kNo, 10, 11},
        {MFVideoFormat_MJPG.Data1, 1280, 720, 30, 1, kNo, kNo, kNo, kNo, kNo, kNo, kNo, 0},
        {kNo, 640, 480, 30, 1, kNo, 2, kNo, kNo, kNo, kNo, kNo, 0},
        {MFVideoFormat_NV12.Data1, kNo, 0, kNo, 0, kNo, 2, kNo, kNo, kNo, kNo, kNo, 0},
        {MFVideoFormat_v210.Data1, 1920, 1080, 50, 1, kNo, 6, kNo, kNo, kNo, kNo, kNo, 0},
    };
    ComPtr<IMFMediaSource> s;
    ASSERT_EQ(create_source(kLinkA, &s), S_OK);
    const auto types = native_types(s.Get());
    ASSERT_EQ(types.size(), std::size(cases));
    const auto u32 = [](IMFMediaType* t, const GUID& key) {
        UINT32 v = 0;
        // Turns a failed read into kNo, so that absence can be compared like a value.
        return SUCCEEDED(t->GetUINT32(key, &v)) ? v : kNo;
    };
    for (std::size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "type " << i);
        IMFMediaType* t = types[i].Get();
        const Case& c = cases[i];
        GUID major{}, sub{};
        EXPECT_EQ(t->GetGUID(MF_MT_MAJOR_TYPE, &major), S_OK);
        EXPECT_EQ(major, MFMediaType_Video);
        if (c.fourcc == kNo) {
            EXPECT_EQ(t->GetGUID(MF_MT_SUBTYPE, &sub), MF_E_ATTRIBUTENOTFOUND);
        } else {
            ASSERT_EQ(t->GetGUID(MF_MT_SUBTYPE, &sub), S_OK);
            // These subtypes share all of the GUID except Data1, so the expected one is made by
            // replacing that field in a known subtype.
            GUID want = MFVideoFormat_NV12;
            want.Data1 = c.fourcc;
            EXPECT_EQ(sub, want);
        }
        UINT32 a = 0, b = 0;
        // The call's success must match the expected presence; the two numbers are compared only
        // if the attribute is there, since a failed call leaves them without meaning.
        EXPECT_EQ(SUCCEEDED(MFGetAttributeSize(t, MF_MT_FRAME_SIZE, &a, &b)), c.w != kNo);
        if (c.w != kNo) EXPECT_EQ(std::pair(a, b), std::pair(c.w, c.h));
        EXPECT_EQ(SUCCEEDED(MFGetAttributeRatio(t, MF_MT_FRAME_RATE, &a, &b)), c.num != kNo);
        if (c.num != kNo) EXPECT_EQ(std::pair(a, b), std::pair(c.num, c.den));
        EXPECT_EQ(u32(t, MF_MT_DEFAULT_STRIDE), c.stride);
        EXPECT_EQ(u32(t, MF_MT_INTERLACE_MODE), c.interlace);
        EXPECT_EQ(u32(t, MF_MT_YUV_MATRIX), c.matrix);
        EXPECT_EQ(u32(t, MF_MT_VIDEO_NOMINAL_RANGE), c.range);
        EXPECT_EQ(u32(t, MF_MT_TRANSFER_FUNCTION), c.transfer);
        EXPECT_EQ(u32(t, MF_MT_VIDEO_PRIMARIES), c.primaries);
        EXPECT_EQ(SUCCEEDED(MFGetAttributeRatio(t, MF_MT_PIXEL_ASPECT_RATIO, &a, &b)), c.par_n != kNo);
        if (c.par_n != kNo) EXPECT_EQ(std::pair(a, b), std::pair(c.par_n, c.par_d));
    }
    s->Shutdown();
}

TEST_F(VirtualCard, ADeviceWithoutTypesOffersOneWithoutSubtypeOrSize) {
    write_config(device("A", kLinkA8, ""));
    ComPtr<IMFMediaSource> s;
    ASSERT_EQ(create_source(kLinkA, &s), S_OK);
    const auto types = native_types(s.Get());
    // The device still has one type, so it can be opened and offers something to enumerate, but
    // that type does not say what its pixels are.
    ASSERT_EQ(types.size(), 1u);
    GUID sub{};
    EXPECT_EQ(types[0]->GetGUID(MF_MT_SUBTYPE, &sub), MF_E_ATTRIBUTENOTFOUND);
    s->Shutdown();
}

// Frames of each layout through Wine's reader: size and layout of the
// buffer, the documented code values at the documented places, consecutive
// counters, and at least the configured frame period between arrivals.
TEST_F(VirtualCard, DeliversTheTestPictureInEveryLayout) {
    struct Case {
        const char* type;
        Fmt fmt;
        Palette palette;
        std::uint32_t w, h;
        bool two_d;          // an IMF2DBuffer2 (else a memory buffer, laid out as configured)
        std::int32_t pitch;  // expected pitch; 0: Wine's choice (2-D buffers only)
        std::uint32_t rows;  // luma rows before the chroma
    };
    // Expected pitches follow from the width unless the line sets one: 640 P010 pixels take 1280
    // bytes, and 641 YUY2 pixels are rounded up to 321 pairs, giving 1284. For 361 rows of NV12
    // the chroma starts after 362. A pitch of 1408 with 776 rows adds padding on the right and
    // below, which a reader assuming packed data would misread.
    const Case cases[] = {
        {"NV12 640x360 60/1", Fmt::Nv12, Palette::Bt709Limited8, 640, 360, true, 640, 360},
        {"P010 640x360 60/1 transfer=pq", Fmt::P010, Palette::Bt709Limited10, 640, 360, false, 1280, 360},
        {"YUY2 640x360 60/1", Fmt::Yuy2, Palette::Bt709Limited8, 640, 360, true, 1280, 360},
        {"UYVY 640x360 60/1", Fmt::Uyvy, Palette::Bt709Limited8, 640, 360, true, 1280, 360},
        {"RGB32 640x360 60/1 stride=-2560", Fmt::Rgb32, Palette::Rgb, 640, 360, true, -2560, 360},
        {"RGB32 640x360 60/1 stride=-2560 buffer=memory", Fmt::Rgb32, Palette::Rgb, 640, 360, false, -2560, 360},
        {"ARGB32 640x360 60/1", Fmt::Rgb32, Palette::Rgb, 640, 360, true, 2560, 360},
        {"I420 640x360 60/1", Fmt::I420, Palette::Bt709Limited8, 640, 360, false, 640, 360},
        {"IYUV 640x360 60/1 pitch=704 rows=368", Fmt::I420, Palette::Bt709Limited8, 640, 360, false, 704, 368},
        {"YV12 640x360 60/1", Fmt::Yv12, Palette::Bt709Limited8, 640, 360, true, 640, 360},
        {"NV12 1366x768 60/1 pitch=1408 rows=776", Fmt::Nv12, Palette::Bt709Limited8, 1366, 768, true, 1408, 776},
        {"NV12 1366x768 60/1 pitch=1408 rows=776 buffer=memory", Fmt::Nv12, Palette::Bt709Limited8, 1366, 768, false,
         1408, 776},
        {"NV12 641x361 60/1", Fmt::Nv12, Palette::Bt709Limited8, 641, 361, true, 0, 362},
        {"YUY2 641x360 60/1 buffer=memory", Fmt::Yuy2, Palette::Bt709Limited8, 641, 360, false, 1284, 360},
        {"NV12 640x480 60/1 matrix=bt601", Fmt::Nv12, Palette::Bt601Limited8, 640, 480, true, 640, 480},
        {"NV12 640x360 60/1 range=full", Fmt::Nv12, Palette::Bt709Full8, 640, 360, true, 640, 360},
    };
    // The first two samples are let go at once, so that the card draws
    // later frames into buffers it gets back (only the bottom third is drawn
    // again) as well as into fresh ones once its pool is held.
    constexpr std::size_t kFrames = 10, kFrom = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        write_config(device("A", kLinkA8, std::string("type ") + c.type + "\n"));
        Capture cap;
        ASSERT_EQ(start_capture(cap, kLinkA, 0, kFrames, kFrames - kFrom, kFrom), S_OK);
        ASSERT_TRUE(cap.log->wait(3000));
        const auto reads = cap.log->reads();
        // The stream is stopped before the pictures are examined; the copied entries hold
        // references to their samples, so the buffers remain valid.
        cap.close();
        // The log stops at the wanted number, so exactly ten entries also means that no call came
        // without a sample.
        ASSERT_EQ(reads.size(), kFrames);

        for (std::size_t i = kFrom; i < reads.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "sample " << i);
            const Read& r = reads[i];
            ASSERT_EQ(r.hr, S_OK);
            ASSERT_EQ(r.flags, 0u);
            ASSERT_NE(r.sample, nullptr);
            // Starts at a value no expected index has, so an attribute that was not set cannot
            // pass as frame 0.
            UINT64 number = ~0ull;
            EXPECT_EQ(r.sample->GetUINT64(kSampleFrameNumber, &number), S_OK);
            // The number equals the position in the log, so no frame was lost or repeated on its
            // way through the reader.
            EXPECT_EQ(number, i);
            LONGLONG duration = 0;
            EXPECT_EQ(r.sample->GetSampleDuration(&duration), S_OK);
            // One frame at 60 per second in units of 100 ns: 10,000,000 / 60 = 166,666.67, rounded
            // down.
            EXPECT_EQ(duration, 166666);
            DWORD buffers = 0;
            r.sample->GetBufferCount(&buffers);
            ASSERT_EQ(buffers, 1u);
            ComPtr<IMFMediaBuffer> buffer;
            ASSERT_EQ(r.sample->GetBufferByIndex(0, &buffer), S_OK);
            ComPtr<IMF2DBuffer2> b2;
            ASSERT_EQ(SUCCEEDED(buffer.As(&b2)), c.two_d);

            // The pitch starts as the configured one. The 2-D branch replaces it with what the
            // lock reports, while the row count stays as given, since the lock does not return it.
            View v{c.fmt, c.w, c.h, nullptr, c.pitch, c.rows};
            std::optional<std::uint64_t> counter;
            if (c.two_d) {
                BYTE *scan0 = nullptr, *start = nullptr;
                LONG pitch = 0;
                DWORD length = 0;
                ASSERT_EQ(b2->Lock2DSize(MF2DBuffer_LockFlags_Read, &scan0, &pitch, &start, &length), S_OK);
                if (c.pitch) EXPECT_EQ(pitch, c.pitch);
                // For a bottom-up picture scan0 is the top row at the far end of the memory, and
                // the pitch is negative, so no adjustment is needed here.
                v.row0 = scan0;
                v.pitch = pitch;
                counter = check_picture(v, c.palette, SecondField::None);
                b2->Unlock2D();
            } else {
                BYTE* p = nullptr;
                DWORD max = 0, cur = 0;
                ASSERT_EQ(buffer->Lock(&p, &max, &cur), S_OK);
                const std::uint32_t abs_pitch = static_cast<std::uint32_t>(std::abs(c.pitch));
                // Total size with padding. 4:2:0 chroma adds half the rows at full pitch, which
                // for I420 is two half-pitch planes: 1408 * 776 + 1408 * 388 = 1,638,912 bytes for
                // the padded NV12 case.
                std::size_t expect = std::size_t{abs_pitch} * c.rows;
                if (c.fmt == Fmt::Nv12 || c.fmt == Fmt::P010 || c.fmt == Fmt::I420)
                    expect += std::size_t{abs_pitch} * ((c.rows + 1) / 2);
                EXPECT_EQ(cur, expect);
                // Lock returns the lowest address. In a bottom-up picture that is the last row, so
                // the top row lies h - 1 pitches further on: 2560 * 359 = 919,040 bytes.
                v.row0 = c.pitch < 0 ? p + std::size_t{abs_pitch} * (c.h - 1) : p;
                // A buffer that is too short is not read at all; the counter then stays empty and
                // the comparison below fails instead of reading out of bounds.
                if (cur >= expect) counter = check_picture(v, c.palette, SecondField::None);
                buffer->Unlock();
            }
            // Compares the number drawn in the picture with the position in the log, so a sample
            // with the right attribute but another frame's pixels is caught.
            EXPECT_EQ(counter, std::optional<std::uint64_t>(i)) << "counter cells";
        }
        // Never faster than the configured rate (a burst would pass unseen
        // by a reader that keeps only the newest frame). The source may
        // catch up on a frame that was up to half a period late, and the
        // arrival times carry the reader's own jitter: allow one period.
        const double span = qpc_ms(reads.back().at - reads.front().at);
        // Ten arrivals have nine gaps between them; with one period allowed, eight remain, 133.3
        // ms at 60 frames per second.
        EXPECT_GE(span, (kFrames - 2) * 1000.0 / 60.0);
    }
}

TEST_F(VirtualCard, InterlacedFieldsDifferAndSamplesCarryTheirFlags) {
    struct Case {
        const char* type;
        // per frame n % 4: expected Interlaced (-1 absent), BottomFieldFirst (-1 absent), rows of the second field
        struct Expect {
            int interlaced, bff;
            SecondField second;
        } expect[4];
    };
    using SF = SecondField;
    // The mixed case cycles through four frames, one letter of `fields` each: P is marked
    // progressive, T has the top field first, B the bottom field first, and - carries no flags.
    // The other lines behave alike in each frame.
    const Case cases[] = {
        {"YUY2 720x480 60/1 interlace=tff",
         {{1, 0, SF::OddRows}, {1, 0, SF::OddRows}, {1, 0, SF::OddRows}, {1, 0, SF::OddRows}}},
        {"NV12 720x480 60/1 interlace=bff",
         {{1, 1, SF::EvenRows}, {1, 1, SF::EvenRows}, {1, 1, SF::EvenRows}, {1, 1, SF::EvenRows}}},
        {"NV12 720x480 60/1 interlace=mixed fields=PTB-",
         {{0, -1, SF::None}, {1, 0, SF::OddRows}, {1, 1, SF::EvenRows}, {-1, -1, SF::None}}},
        {"NV12 720x480 60/1", {{-1, -1, SF::None}, {-1, -1, SF::None}, {-1, -1, SF::None}, {-1, -1, SF::None}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        write_config(device("A", kLinkA8, std::string("type ") + c.type + "\n"));
        Capture cap;
        // Samples 0 and 1 go back at once, so later ones reuse their buffers.
        ASSERT_EQ(start_capture(cap, kLinkA, 0, 7, 5, 2), S_OK);
        ASSERT_TRUE(cap.log->wait(3000));
        const auto reads = cap.log->reads();
        cap.close();
        ASSERT_EQ(reads.size(), 7u);
        // The cases use two formats, so the first letter of the type line is enough to choose how
        // the picture is decoded.
        const bool yuy2 = c.type[0] == 'Y';
        // Starts at the first sample that was kept; entries 0 and 1 have no sample pointer.
        for (std::size_t n = 2; n < reads.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "sample " << n);
            IMFSample* s = reads[n].sample.Get();
            ASSERT_NE(s, nullptr);
            // The sample's position in the log is its frame number, so it also gives the place in
            // the four-frame cycle: sample 6 is a B frame.
            const auto& e = c.expect[n % 4];
            UINT32 v = 0;
            // An absent flag is mapped to -1, because a flag that is present with the value 0
            // means something else.
            EXPECT_EQ(SUCCEEDED(s->GetUINT32(MFSampleExtension_Interlaced, &v)) ? static_cast<int>(v) : -1, e.interlaced);
            EXPECT_EQ(SUCCEEDED(s->GetUINT32(MFSampleExtension_BottomFieldFirst, &v)) ? static_cast<int>(v) : -1, e.bff);
            ComPtr<IMFMediaBuffer> buffer;
            ASSERT_EQ(s->GetBufferByIndex(0, &buffer), S_OK);
            ComPtr<IMF2DBuffer2> b2;
            ASSERT_EQ(buffer.As(&b2), S_OK);
            BYTE *scan0 = nullptr, *start = nullptr;
            LONG pitch = 0;
            DWORD length = 0;
            ASSERT_EQ(b2->Lock2DSize(MF2DBuffer_LockFlags_Read, &scan0, &pitch, &start, &length), S_OK);
            const View view{yuy2 ? Fmt::Yuy2 : Fmt::Nv12, 720, 480, scan0, pitch, 480};
            // Checks that pixels and flags agree: the rows of the later field must show the block
            // half a frame's step further on.
            EXPECT_EQ(check_picture(view, Palette::Bt709Limited8, e.second), std::optional<std::uint64_t>(n));
            b2->Unlock2D();
        }
    }
}

TEST_F(VirtualCard, FollowsTheNativeTypeTheReaderSets) {
    write_config(device("A", kLinkA8, "type NV12 1280x720 60/1\ntype NV12 640x360 30/1\ntype YUY2 320x240 60/1\n"));
    struct Case {
        DWORD index;
        std::uint32_t w, h;
        DWORD bytes;
    };
    // The first case is not index 0, so a reader that stayed on the default type would fail. The
    // sizes are 1.5 bytes per pixel for NV12 and 2 for YUY2: 640 x 360 NV12 is 345,600 bytes.
    const Case cases[] = {{1, 640, 360, 640 * 360 * 3 / 2},
                          {2, 320, 240, 320 * 240 * 2},
                          {0, 1280, 720, 1280 * 720 * 3 / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Capture cap;
        ASSERT_EQ(start_capture(cap, kLinkA, c.index, 2, 2), S_OK);
        ASSERT_TRUE(cap.log->wait(3000));
        const auto reads = cap.log->reads();
        cap.close();
        ASSERT_EQ(reads.size(), 2u);
        ASSERT_NE(reads[0].sample, nullptr);
        DWORD total = 0;
        EXPECT_EQ(reads[0].sample->GetTotalLength(&total), S_OK);
        EXPECT_EQ(total, c.bytes);
    }
}

TEST_F(VirtualCard, EndsTheStreamAfterTheConfiguredFrames) {
    write_config(device("A", kLinkA8, "type NV12 320x240 60/1\nframes=4\n"));
    Capture cap;
    ASSERT_EQ(start_capture(cap, kLinkA, 0, 0, 4), S_OK);
    ASSERT_TRUE(cap.log->wait(3000));
    const auto reads = cap.log->reads();
    // Four samples and one last call that carries the end-of-stream flag.
    ASSERT_EQ(reads.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(reads[i].sample, nullptr);
    // The end of the stream comes with a success status; only the flag tells it apart from an
    // ordinary call.
    EXPECT_EQ(reads[4].hr, S_OK);
    EXPECT_EQ(reads[4].flags & MF_SOURCE_READERF_ENDOFSTREAM, static_cast<DWORD>(MF_SOURCE_READERF_ENDOFSTREAM));
    EXPECT_EQ(list().size(), 1u) << "without unplug the device stays";
}

TEST_F(VirtualCard, AnUnpluggedDeviceLeavesTheListUntilTheFileChanges) {
    // Kept in a variable so that the same device can be written again later with a single extra
    // line.
    const std::string cfg = device("A", kLinkA8, "type NV12 320x240 60/1\nframes=3 unplug\n");
    write_config(cfg);
    {
        // The inner scope closes the capture first, so the listing below sees the card with no
        // reader left on it.
        Capture cap;
        ASSERT_EQ(start_capture(cap, kLinkA, 0, 0, 0), S_OK);
        ASSERT_TRUE(cap.log->wait(3000));
        const auto reads = cap.log->reads();
        ASSERT_EQ(reads.size(), 4u);
        EXPECT_TRUE(reads.back().flags & MF_SOURCE_READERF_ENDOFSTREAM);
    }
    EXPECT_TRUE(list().empty());
    ComPtr<IMFMediaSource> s;
    // The unplugged card refuses an open with the same error as a link that was not configured at
    // all.
    EXPECT_EQ(create_source(kLinkA, &s), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The added comment line changes nothing about the device, but the file's content is
    // different, and that alone brings the card back.
    write_config(cfg + "# plugged in again\n");
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(VirtualCard, ADeviceRemovedFromTheFileEndsItsStream) {
    write_config(device("A", kLinkA8, "type NV12 320x240 60/1\n"));
    Capture cap;
    ASSERT_EQ(start_capture(cap, kLinkA, 0, 0, 2), S_OK);
    Sleep(150);
    // At 60 frames per second 150 ms is about nine frames; more than three shows that the stream
    // is running, with room for a slow start.
    EXPECT_GT(cap.log->count(), 3u);
    // Changes the file under a running stream; write_config's rename keeps the card from reading a
    // partial file here.
    write_config(device("A", kLinkA8, "type NV12 320x240 60/1\ngone\n"));
    // With no sample limit the event means that the stream is over. The wait is long because the
    // card first has to notice the changed file.
    ASSERT_TRUE(cap.log->wait(10000)) << "the stream did not end";
    const auto reads = cap.log->reads();
    // The log requests nothing after the end, so the flagged call is the last entry.
    EXPECT_TRUE(reads.back().flags & MF_SOURCE_READERF_ENDOFSTREAM);
}

TEST_F(VirtualCard, ShutdownWhileStreamingStopsEverything) {
    write_config(device("A", kLinkA8, "type NV12 640x360 60/1\n"));
    Capture cap;
    ASSERT_EQ(start_capture(cap, kLinkA, 0, 0, 0), S_OK);
    Sleep(150);
    // Called on the source directly instead of through close(), so the reader and the log stay in
    // place and can show what still arrives.
    ASSERT_EQ(cap.source->Shutdown(), S_OK);
    const std::size_t at_shutdown = cap.log->count();
    EXPECT_GT(at_shutdown, 3u);
    Sleep(300);
    // Wine's reader tells the program nothing: reads just stop.
    EXPECT_LE(cap.log->count(), at_shutdown + 1);

    DWORD ch = 0;
    ComPtr<IMFPresentationDescriptor> pd;
    EXPECT_EQ(cap.source->GetCharacteristics(&ch), MF_E_SHUTDOWN);
    EXPECT_EQ(cap.source->CreatePresentationDescriptor(&pd), MF_E_SHUTDOWN);
    EXPECT_EQ(cap.source->Stop(), MF_E_SHUTDOWN);
    EXPECT_EQ(cap.source->Pause(), MF_E_SHUTDOWN);
    // A second Shutdown is an error too, not a silent success.
    EXPECT_EQ(cap.source->Shutdown(), MF_E_SHUTDOWN);
    ComPtr<IMFMediaEvent> e;
    EXPECT_EQ(cap.source->GetEvent(MF_EVENT_FLAG_NO_WAIT, &e), MF_E_SHUTDOWN);
    // As in Capture::close(), the callback lets go of its raw reader pointer before the reader is
    // released. The source is dropped by hand below, so the destructor does not shut it down
    // again.
    cap.log->detach();
    cap.reader.Reset();  // releasing the reader after the source's Shutdown is clean
    cap.source.Reset();
}

// Wine's reader converts nothing: an MJPEG-only card can be read only as
// MJPEG, which the program cannot show.
TEST_F(VirtualCard, AnMjpegCardOffersOnlyMjpeg) {
    write_config(device("A", kLinkA8, "type MJPG 1280x720 30/1\n"));
    Capture cap;
    ASSERT_EQ(start_capture(cap, kLinkA, 0, 1, 1), S_OK);
    ASSERT_TRUE(cap.log->wait(3000));
    const auto reads = cap.log->reads();
    ASSERT_EQ(reads.size(), 1u);
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(reads[0].sample->ConvertToContiguousBuffer(&buffer), S_OK);
    BYTE* p = nullptr;
    DWORD max = 0, cur = 0;
    ASSERT_EQ(buffer->Lock(&p, &max, &cur), S_OK);
    ASSERT_GE(cur, 4u);
    // FF D8 is the marker that opens every JPEG image, so the sample holds a compressed picture
    // and not raw pixels.
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xD8);
    buffer->Unlock();

    ComPtr<IMFMediaType> nv12;
    MFCreateMediaType(&nv12);
    nv12->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    nv12->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    // The same size as the native type, so the subtype is what the reader has to refuse.
    MFSetAttributeSize(nv12.Get(), MF_MT_FRAME_SIZE, 1280, 720);
    EXPECT_EQ(cap.reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, nv12.Get()),
              MF_E_TOPO_CODEC_NOT_FOUND);
}

// The pacing figures, printed for the record; the only assertion is the
// lower bound on the spacing (never faster than the rate). The 2160p P010
// case shows whether making a 25 MB frame keeps up with 60 fps.
TEST_F(VirtualCard, PacesSamplesAtTheTypeRate) {
    struct Case {
        const char* type;
        double period_ms;
    };
    // The periods in milliseconds: 1001 / 60 is 16.683 for the 60000/1001 rate, and 1000 / 60 is
    // 16.667.
    const Case cases[] = {{"NV12 1920x1080 60000/1001", 1001.0 / 60.0}, {"P010 3840x2160 60/1", 1000.0 / 60.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        write_config(device("A", kLinkA8, std::string("type ") + c.type + "\n"));
        constexpr std::size_t kFrames = 30;
        Capture cap;
        // No samples are kept, so their buffers can return to the card at once; the test needs
        // only the arrival times.
        ASSERT_EQ(start_capture(cap, kLinkA, 0, kFrames, 0), S_OK);
        ASSERT_TRUE(cap.log->wait(5000));
        const auto reads = cap.log->reads();
        cap.close();
        ASSERT_EQ(reads.size(), kFrames);
        std::vector<double> gaps;
        // Thirty arrivals give 29 gaps.
        for (std::size_t i = 1; i < reads.size(); ++i) gaps.push_back(qpc_ms(reads[i].at - reads[i - 1].at));
        double mean = 0, sd = 0;
        for (double g : gaps) mean += g;
        mean /= static_cast<double>(gaps.size());
        for (double g : gaps) sd += (g - mean) * (g - mean);
        // The gaps are the whole set being described, so the sum is divided by their number and
        // not by one less.
        sd = std::sqrt(sd / static_cast<double>(gaps.size()));
        std::printf("virtual card %s: mean interval %.3f ms (period %.3f), sd %.3f ms, min %.3f, max %.3f\n", c.type,
                    mean, c.period_ms, sd, *std::min_element(gaps.begin(), gaps.end()),
                    *std::max_element(gaps.begin(), gaps.end()));
        // The mean equals the time from first to last arrival divided by 29, so jitter in between
        // cancels out. The tenth allowed puts the limit at about 15.0 ms for 60 frames per second.
        EXPECT_GE(mean, 0.9 * c.period_ms);
    }
}

// The stamps a reader outside the program follows: one entry per sample
// handed to the reader, with the sample's own frame number and queue time;
// a second source of the device goes on in the same ring under its own
// number. Read back with ReadFile, not through a mapping, as a process that
// shares nothing with the card's would.
TEST_F(VirtualCard, StampsEveryFrameItHandsOutInASharedFile) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring stamps = std::wstring(dir) + L"tm-stamps-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    // The test expects exactly two sources in the file, so entries left by an earlier process with
    // the same id must go.
    DeleteFileW(stamps.c_str());
    std::string stamps8(stamps.size(), '\0');
    // Narrows unit by unit, which keeps the path intact as long as the temporary directory's name
    // is ASCII.
    for (std::size_t i = 0; i < stamps.size(); ++i) stamps8[i] = static_cast<char>(stamps[i]);
    write_config(device("A", kLinkA8, "type NV12 320x240 60/1\nstamps=" + stamps8 + "\n"));

    constexpr std::size_t kFrames = 5;
    std::vector<std::vector<Read>> runs;
    // Both runs use one configuration and one stamp file; closing the first capture before the
    // second opens gives two sources one after the other.
    for (int run = 0; run < 2; ++run) {
        Capture cap;
        // All five samples are kept, because the attributes of each are compared with the file
        // below.
        ASSERT_EQ(start_capture(cap, kLinkA, 0, kFrames, kFrames), S_OK);
        ASSERT_TRUE(cap.log->wait(3000));
        runs.push_back(cap.log->reads());
        cap.close();
    }

    // Sharing for writing and deleting is granted so that the open succeeds even if the card still
    // has the file open for writing.
    HANDLE f = CreateFileW(stamps.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // One byte more than the file should have, so a file that is too long shows up in the number
    // of bytes read.
    std::vector<char> bytes(TM_STAMPS_FILE_SIZE + 1);
    DWORD got = 0;
    ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(f);
    // Deleted before the checks, so that a failing one does not leave the file behind.
    DeleteFileW(stamps.c_str());
    ASSERT_EQ(got, TM_STAMPS_FILE_SIZE);
    TmStampsHeader h;
    // Copied out of the byte buffer rather than read through a cast pointer, which would break the
    // aliasing rules.
    std::memcpy(&h, bytes.data(), sizeof h);
    // The magic is compared with an explicit length of 8, so it needs no terminator in the file.
    EXPECT_EQ(std::string_view(h.magic, 8), TM_STAMPS_MAGIC);
    EXPECT_EQ(h.version, TM_STAMPS_VERSION);
    EXPECT_EQ(h.capacity, TM_STAMPS_CAPACITY);
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    // The header carries the clock's frequency, so another process can convert the stamps to time
    // from the file alone.
    EXPECT_EQ(h.qpc_frequency, freq.QuadPart);
    EXPECT_EQ(h.sources, 2u);
    std::vector<TmStamp> entries(static_cast<std::size_t>(h.written));
    // As long as no more has been written than the ring holds, it has not wrapped: the entries lie
    // in order from the start, and the copy below stays within the bytes read.
    ASSERT_LE(h.written, TM_STAMPS_CAPACITY);
    std::memcpy(entries.data(), bytes.data() + sizeof h, entries.size() * sizeof(TmStamp));

    // Every sample the reader delivered has its stamp: the same frame number
    // and queue time, under its source.
    for (std::uint32_t run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::size_t samples = 0;
        for (const Read& r : runs[run]) {
            if (!r.sample) continue;
            UINT64 frame = 0, queued = 0;
            ASSERT_EQ(r.sample->GetUINT64(kSampleFrameNumber, &frame), S_OK);
            ASSERT_EQ(r.sample->GetUINT64(tallowmere::vcard::kSampleQueuedQpc, &queued), S_OK);
            // Sources are numbered from 1. Both runs count their frames from 0, so the frame
            // number alone would not identify an entry. The search goes from samples to stamps, so
            // stamps of frames that the reader did not deliver are accepted.
            const auto it = std::find_if(entries.begin(), entries.end(),
                                         [&](const TmStamp& e) { return e.source == run + 1 && e.frame == frame; });
            ASSERT_NE(it, entries.end()) << "no stamp for frame " << frame;
            // Stamp and sample attribute must hold the same counter value, so a process that sees
            // only the file gets the same time as a reader of the sample.
            EXPECT_EQ(it->qpc, static_cast<std::int64_t>(queued));
            ++samples;
        }
        EXPECT_EQ(samples, kFrames);
    }
    // In the ring's order: each source's frames 0, 1, 2... with rising times.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const TmStamp& a = entries[i - 1];
        const TmStamp& b = entries[i];
        if (a.source == b.source) {
            EXPECT_EQ(b.frame, a.frame + 1) << i;
            EXPECT_GT(b.qpc, a.qpc) << i;
        } else {
            // Where the source changes, the number goes up by one and the frames start again at 0;
            // a mixture of both sources' entries would fail here.
            EXPECT_EQ(b.source, a.source + 1) << i;
            EXPECT_EQ(b.frame, 0u) << i;
        }
    }
}

}  // namespace
