// Read access to the pixels of a media buffer for the frame copy.
//
// Threads: whichever thread locks it (the sample callback on Media
// Foundation's worker threads); a lock is never handed to another thread.
// Touches no shared state.
#pragma once

#include <windows.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "capture/colour.h"

namespace tallowmere {

// A buffer locked for reading, unlocked when this goes away. `first` is the
// picture's top row, `pitch` the signed step to the next row and `available`
// the readable bytes in the sense of copy_planes.
class BufferLock {
public:
    enum class Path : std::uint8_t { TwoD, Plain };

    // The 2-D lock (IMF2DBuffer2::Lock2DSize) when the buffer has one: it
    // gives the real pitch, padding and orientation. Otherwise the plain
    // IMFMediaBuffer::Lock, whose bytes are laid out as the media type says
    // (its default stride, else the class's packed row; negative = bottom-up).
    // nullopt when neither lock works or the locked range cannot hold the
    // rows the pitch implies.
    static std::optional<BufferLock> lock(IMFMediaBuffer* buffer, const CurrentFormat& format) noexcept;

    BufferLock(BufferLock&& o) noexcept;
    BufferLock& operator=(BufferLock&&) = delete;
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
    ~BufferLock();

    const std::uint8_t* first() const noexcept { return first_; }
    std::int32_t pitch() const noexcept { return pitch_; }
    std::size_t available() const noexcept { return available_; }
    Path path() const noexcept { return path_; }

private:
    BufferLock(Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer, Microsoft::WRL::ComPtr<IMF2DBuffer2> two_d,
               const std::uint8_t* first, std::int32_t pitch, std::size_t available, Path path) noexcept;

    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer_;  // null once moved from
    Microsoft::WRL::ComPtr<IMF2DBuffer2> two_d_;
    const std::uint8_t* first_ = nullptr;
    std::int32_t pitch_ = 0;
    std::size_t available_ = 0;
    Path path_ = Path::Plain;
};

}  // namespace tallowmere
