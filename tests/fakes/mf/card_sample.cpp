// Samples of the virtual card. Runs on a source's timer thread; the maker is
// immutable apart from a once-only note flag.
//
// Buffers: Wine's MFCreate2DMediaBuffer where it works (NV12, YV12, YUY2,
// UYVY, RGB32/ARGB32 top-down or bottom-up), a memory buffer otherwise or
// when configured (P010, I420/IYUV: see card_config.cpp), so the program's
// Lock2DSize path and its Lock fallback are both exercised.
#include "card_sample.h"

#include <mfapi.h>
#include <mferror.h>
#include <wrl/client.h>

#include <cstring>

#include "virtual_card.h"

namespace tallowmere::vcard {

namespace {

using Microsoft::WRL::ComPtr;

bool is_planar(PictureFormat f) {
    return f == PictureFormat::Nv12 || f == PictureFormat::P010 || f == PictureFormat::I420 ||
           f == PictureFormat::Yv12;
}

std::uint32_t bytes_per_pixel(PictureFormat f) {
    switch (f) {
    case PictureFormat::P010:
    case PictureFormat::Yuy2:
    case PictureFormat::Uyvy: return 2;
    case PictureFormat::Rgb32: return 4;
    default: return 1;
    }
}

// Chroma planes of a 4:2:0 picture whose first plane starts at `base` with
// `rows` rows of `pitch` bytes (pitch > 0).
void place_chroma(Picture& pic, std::uint8_t* base, std::ptrdiff_t pitch, std::uint32_t rows) {
    std::uint8_t* chroma = base + pitch * static_cast<std::ptrdiff_t>(rows);
    if (pic.format == PictureFormat::Nv12 || pic.format == PictureFormat::P010) {
        pic.planes[1] = {chroma, pitch};
    } else {
        const std::ptrdiff_t half = pitch / 2;
        pic.planes[1] = {chroma, half};
        pic.planes[2] = {chroma + half * static_cast<std::ptrdiff_t>((rows + 1) / 2), half};
    }
}

}  // namespace

SampleMaker::SampleMaker(const ActiveType& type)
    : type_(type),
      palette_(make_palette(type.spec.picture, type.spec.matrix.value_or(1), type.spec.range.value_or(2) == 1)),
      duration_(type.rate_num ? static_cast<LONGLONG>(10'000'000ull * type.rate_den / type.rate_num) : 333'333) {}

std::optional<FieldOrder> SampleMaker::field_flags(std::uint64_t frame) const {
    switch (type_.interlace) {
    case 3: return FieldOrder::TopFirst;
    case 4: return FieldOrder::BottomFirst;
    case 7: {
        const std::string& f = type_.spec.fields;
        switch (f[frame % f.size()]) {
        case 'P': return FieldOrder::Progressive;
        case 'T': return FieldOrder::TopFirst;
        case 'B': return FieldOrder::BottomFirst;
        default: return std::nullopt;
        }
    }
    default: return std::nullopt;
    }
}

HRESULT SampleMaker::make(std::uint64_t frame, LONGLONG time, IMFSample** out) const noexcept {
    *out = nullptr;
    const std::optional<FieldOrder> flags = field_flags(frame);
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = make_buffer(frame, flags.value_or(FieldOrder::Progressive), &buffer);
    if (FAILED(hr)) return hr;
    ComPtr<IMFSample> sample;
    if (FAILED(hr = MFCreateSample(&sample))) return hr;
    if (FAILED(hr = sample->AddBuffer(buffer.Get()))) return hr;
    sample->SetSampleTime(time);
    sample->SetSampleDuration(duration_);
    sample->SetUINT32(MFSampleExtension_CleanPoint, TRUE);
    if (flags) {
        const bool interlaced = *flags != FieldOrder::Progressive;
        sample->SetUINT32(MFSampleExtension_Interlaced, interlaced);
        if (interlaced) sample->SetUINT32(MFSampleExtension_BottomFieldFirst, *flags == FieldOrder::BottomFirst);
    }
    sample->SetUINT64(kSampleFrameNumber, frame);
    *out = sample.Detach();
    return S_OK;
}

HRESULT SampleMaker::make_buffer(std::uint64_t frame, FieldOrder order, IMFMediaBuffer** out) const noexcept {
    if (type_.spec.picture == PictureFormat::Dummy) return make_dummy(frame, out);
    if (type_.width == 0 || type_.height == 0) return MF_E_INVALIDMEDIATYPE;
    if (type_.spec.buffer == BufferKind::TwoD) return make_2d(frame, order, out);
    return make_memory(frame, order, out);
}

HRESULT SampleMaker::make_2d(std::uint64_t frame, FieldOrder order, IMFMediaBuffer** out) const noexcept {
    const TypeSpec& s = type_.spec;
    const std::uint32_t w = type_.width, h = type_.height;
    const std::uint32_t alloc_w = std::max(w, s.pitch / bytes_per_pixel(s.picture));
    std::uint32_t alloc_h = s.rows ? s.rows : h;
    // Wine sizes a 4:2:0 2-D buffer as pitch * height * 3 / 2, which cuts
    // the last chroma row of an odd height in half: give it one more row, as
    // drivers that align their heights do.
    if (is_planar(s.picture) && alloc_h % 2 != 0) ++alloc_h;

    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreate2DMediaBuffer(alloc_w, alloc_h, s.subtype.value_or(0), s.bottom_up, &buffer);
    if (FAILED(hr)) return hr;
    ComPtr<IMF2DBuffer2> b2;
    if (FAILED(hr = buffer.As(&b2))) return hr;
    BYTE* scan0 = nullptr;
    BYTE* start = nullptr;
    LONG pitch = 0;
    DWORD length = 0;
    if (FAILED(hr = b2->Lock2DSize(MF2DBuffer_LockFlags_Write, &scan0, &pitch, &start, &length))) return hr;

    const std::ptrdiff_t step = pitch < 0 ? -static_cast<std::ptrdiff_t>(pitch) : pitch;
    const std::uint64_t need = is_planar(s.picture) ? static_cast<std::uint64_t>(step) * alloc_h * 3 / 2
                                                     : static_cast<std::uint64_t>(step) * h;
    if (need > length || step < static_cast<std::ptrdiff_t>(natural_pitch(s.picture, w))) {
        b2->Unlock2D();
        return MF_E_BUFFERTOOSMALL;
    }
    if (s.pitch && static_cast<std::uint32_t>(step) != s.pitch && !pitch_noted_.exchange(true)) {
        note("Wine's 2-D buffer chose pitch " + std::to_string(step) + " instead of " + std::to_string(s.pitch) +
             " (use buffer=memory for an exact pitch)");
    }
    if (static_cast<std::uint32_t>(step) > natural_pitch(s.picture, w) || alloc_h > h) std::memset(start, 0, length);

    Picture pic{s.picture, w, h, {}};
    pic.planes[0] = {scan0, pitch};
    if (is_planar(s.picture)) place_chroma(pic, scan0, pitch, alloc_h);
    draw_pattern(pic, palette_, frame, order);
    b2->Unlock2D();

    DWORD contiguous = 0;
    if (SUCCEEDED(b2->GetContiguousLength(&contiguous))) buffer->SetCurrentLength(contiguous);
    *out = buffer.Detach();
    return S_OK;
}

HRESULT SampleMaker::make_memory(std::uint64_t frame, FieldOrder order, IMFMediaBuffer** out) const noexcept {
    const TypeSpec& s = type_.spec;
    const std::uint32_t w = type_.width, h = type_.height;
    const std::uint32_t natural = natural_pitch(s.picture, w);
    std::uint32_t pitch = s.pitch;
    if (!pitch && s.stride) pitch = static_cast<std::uint32_t>(*s.stride < 0 ? -*s.stride : *s.stride);
    if (pitch < natural) pitch = natural;
    const std::uint32_t rows = s.rows ? s.rows : h;
    std::uint64_t size = static_cast<std::uint64_t>(pitch) * rows;
    if (s.picture == PictureFormat::Nv12 || s.picture == PictureFormat::P010) {
        size += static_cast<std::uint64_t>(pitch) * ((rows + 1) / 2);
    } else if (s.picture == PictureFormat::I420 || s.picture == PictureFormat::Yv12) {
        size += 2ull * (pitch / 2) * ((rows + 1) / 2);
    }
    if (size > 0xffffffffull) return E_INVALIDARG;

    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateMemoryBuffer(static_cast<DWORD>(size), &buffer);
    if (FAILED(hr)) return hr;
    BYTE* base = nullptr;
    if (FAILED(hr = buffer->Lock(&base, nullptr, nullptr))) return hr;
    if (pitch > natural || rows > h) std::memset(base, 0, static_cast<std::size_t>(size));

    Picture pic{s.picture, w, h, {}};
    if (s.bottom_up) {
        pic.planes[0] = {base + static_cast<std::ptrdiff_t>(h - 1) * pitch, -static_cast<std::ptrdiff_t>(pitch)};
    } else {
        pic.planes[0] = {base, static_cast<std::ptrdiff_t>(pitch)};
    }
    if (is_planar(s.picture)) place_chroma(pic, base, pitch, rows);
    draw_pattern(pic, palette_, frame, order);
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(size));
    *out = buffer.Detach();
    return S_OK;
}

// Compressed and unhandled subtypes: a few bytes that look like a JPEG
// frame, enough for a reader that hands samples on without decoding.
HRESULT SampleMaker::make_dummy(std::uint64_t frame, IMFMediaBuffer** out) const noexcept {
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateMemoryBuffer(64, &buffer);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    if (FAILED(hr = buffer->Lock(&p, nullptr, nullptr))) return hr;
    std::memset(p, 0, 64);
    p[0] = 0xFF, p[1] = 0xD8, p[62] = 0xFF, p[63] = 0xD9;
    std::memcpy(p + 2, &frame, sizeof frame);
    buffer->Unlock();
    buffer->SetCurrentLength(64);
    *out = buffer.Detach();
    return S_OK;
}

}  // namespace tallowmere::vcard
