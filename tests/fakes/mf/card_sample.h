// Makes the samples of one media type: buffer layout, test picture and
// sample attributes. Used by one source's timer thread only (its buffer
// pool is not locked); the source hands it over whole at each Start.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "card_config.h"
#include "sample_attributes.h"
#include "test_pattern.h"

namespace tallowmere::vcard {

// The type the reader set, resolved against the configuration.
struct ActiveType {
    TypeSpec spec;  // layout, field pattern and colour attributes
    std::uint32_t width = 0, height = 0;
    std::uint32_t rate_num = 30, rate_den = 1;  // 30 fps when the type has no frame rate
    std::uint32_t interlace = 2;
};

class SampleMaker {
public:
    explicit SampleMaker(const ActiveType& type);

    // A sample of frame `frame` at `time` (100 ns units) with one buffer.
    HRESULT make(std::uint64_t frame, LONGLONG time, IMFSample** out) noexcept;

    LONGLONG duration() const { return duration_; }

private:
    HRESULT new_buffer(IMFMediaBuffer** out) const noexcept;
    HRESULT draw(IMFMediaBuffer* buffer, std::uint64_t frame, FieldOrder order, bool fresh) noexcept;
    HRESULT draw_2d(IMFMediaBuffer* buffer, std::uint64_t frame, FieldOrder order, bool fresh) noexcept;
    HRESULT draw_memory(IMFMediaBuffer* buffer, std::uint64_t frame, FieldOrder order, bool fresh) const noexcept;
    HRESULT draw_dummy(IMFMediaBuffer* buffer, std::uint64_t frame) const noexcept;
    // Field flags of a sample: none (progressive, no attributes) or a value.
    std::optional<FieldOrder> field_flags(std::uint64_t frame) const;

    ActiveType type_;
    Palette palette_;
    LONGLONG duration_;
    // Buffer layout. 2-D: the width and rows asked of MFCreate2DMediaBuffer;
    // memory: pitch, rows and size.
    std::uint32_t alloc_width_ = 0, rows_ = 0, pitch_ = 0;
    std::uint64_t size_ = 0;
    // Buffers handed out before; one is drawn again once the program has let
    // go of it. A 2160p frame is 25 MB: allocating and drawing a fresh one
    // for every sample does not keep up with 60 fps here.
    std::vector<Microsoft::WRL::ComPtr<IMFMediaBuffer>> pool_;
    bool pitch_noted_ = false;
};

}  // namespace tallowmere::vcard
