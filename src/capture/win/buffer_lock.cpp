// Threads: the caller's (the sample callback on Media Foundation's workers).
#include "capture/win/buffer_lock.h"

#include <limits>
#include <utility>

#include "capture/copy_planes.h"

namespace tallowmere {

using Microsoft::WRL::ComPtr;

namespace {

std::size_t row_count_before(std::int32_t pitch, std::uint32_t h) noexcept {
    if (pitch >= 0 || h == 0) return 0;
    return std::size_t{h - 1} * (std::size_t{0} - static_cast<std::size_t>(static_cast<std::int64_t>(pitch)));
}

}  // namespace

BufferLock::BufferLock(ComPtr<IMFMediaBuffer> buffer, ComPtr<IMF2DBuffer2> two_d, const std::uint8_t* first,
                       std::int32_t pitch, std::size_t available, Path path) noexcept
    : buffer_(std::move(buffer)), two_d_(std::move(two_d)), first_(first), pitch_(pitch), available_(available),
      path_(path) {}

BufferLock::BufferLock(BufferLock&& o) noexcept
    : buffer_(std::move(o.buffer_)), two_d_(std::move(o.two_d_)), first_(o.first_), pitch_(o.pitch_),
      available_(o.available_), path_(o.path_) {
    o.buffer_.Reset();
    o.two_d_.Reset();
}

BufferLock::~BufferLock() {
    if (!buffer_) return;
    if (path_ == Path::TwoD)
        two_d_->Unlock2D();
    else
        buffer_->Unlock();
}

std::optional<BufferLock> BufferLock::lock(IMFMediaBuffer* buffer, const CurrentFormat& format) noexcept {
    if (!buffer) return std::nullopt;
    ComPtr<IMFMediaBuffer> keep(buffer);

    // Lock2DSize rather than Lock2D: it also returns the buffer's start and
    // length, without which the copy could not bound its reads.
    ComPtr<IMF2DBuffer2> two_d;
    if (SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(&two_d)))) {
        BYTE* scan0 = nullptr;
        LONG pitch = 0;
        BYTE* start = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(two_d->Lock2DSize(MF2DBuffer_LockFlags_Read, &scan0, &pitch, &start, &length))) {
            std::size_t available = 0;
            if (scan0 && start && scan0 >= start)
                available = bytes_available(static_cast<std::size_t>(scan0 - start), length, pitch, format.height);
            if (available == 0) {
                two_d->Unlock2D();
                return std::nullopt;
            }
            return BufferLock(std::move(keep), std::move(two_d), scan0, pitch, available, Path::TwoD);
        }
    }

    // Plain lock. Never reached for Wine's own 2-D buffers (they always have
    // Lock2DSize), which matters: under Wine 8 Lock on a bottom-up 2-D buffer
    // crashes inside MFCopyImage.
    std::int64_t pitch = format.default_stride;
    if (pitch == 0) pitch = static_cast<std::int64_t>(row_bytes(format.subtype_class, format.width));
    if (pitch > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    BYTE* data = nullptr;
    DWORD max_length = 0;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&data, &max_length, &length))) return std::nullopt;
    const auto p = static_cast<std::int32_t>(pitch);
    // Bottom-up: the top row of the picture is the last one in memory.
    const std::size_t offset = row_count_before(p, format.height);
    if (!data || offset > length) {
        buffer->Unlock();
        return std::nullopt;
    }
    const std::size_t available = bytes_available(offset, length, p, format.height);
    return BufferLock(std::move(keep), nullptr, data + offset, p, available, Path::Plain);
}

}  // namespace tallowmere
