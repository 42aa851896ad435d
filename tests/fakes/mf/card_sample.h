// Makes the samples of one media type: buffer layout, test picture and
// sample attributes. Immutable after construction, so the source's timer
// thread uses it without a lock.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <atomic>
#include <cstdint>
#include <optional>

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
    HRESULT make(std::uint64_t frame, LONGLONG time, IMFSample** out) const noexcept;

    LONGLONG duration() const { return duration_; }

private:
    HRESULT make_buffer(std::uint64_t frame, FieldOrder order, IMFMediaBuffer** out) const noexcept;
    HRESULT make_2d(std::uint64_t frame, FieldOrder order, IMFMediaBuffer** out) const noexcept;
    HRESULT make_memory(std::uint64_t frame, FieldOrder order, IMFMediaBuffer** out) const noexcept;
    HRESULT make_dummy(std::uint64_t frame, IMFMediaBuffer** out) const noexcept;
    // Field flags of a sample: none (progressive, no attributes) or a value.
    std::optional<FieldOrder> field_flags(std::uint64_t frame) const;

    ActiveType type_;
    Palette palette_;
    LONGLONG duration_;
    mutable std::atomic<bool> pitch_noted_{false};
};

}  // namespace tallowmere::vcard
