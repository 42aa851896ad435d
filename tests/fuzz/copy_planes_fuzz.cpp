// Random frame descriptions over a buffer of exactly the length a lock would
// report: the copy must never read outside it (ASan), and it must either
// copy nothing or exactly one packed frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/copy_planes.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;

    template <class T>
    T take() {
        T v{};
        const std::size_t n = size < sizeof v ? size : sizeof v;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    // 0..6 are the classes; 7 is a value no class names, which nothing of
    // the program makes but which the copy must still refuse.
    const auto cls = static_cast<tallowmere::SubtypeClass>(in.take<std::uint8_t>() % 8);
    const auto shape = in.take<std::uint8_t>();
    std::uint32_t w = in.take<std::uint32_t>();
    std::uint32_t h = in.take<std::uint32_t>();
    std::int32_t pitch = in.take<std::int32_t>();
    std::uint32_t length = in.take<std::uint32_t>();
    std::uint32_t offset = in.take<std::uint32_t>();

    // Mostly plausible frames (small, so each run is quick), sometimes the
    // full 32-bit range to reach the overflow checks.
    if ((shape & 1) == 0) {
        w %= 600;
        h %= 400;
    }
    if ((shape & 2) == 0) pitch %= 4096;
    length %= 1u << 20;
    offset = length == 0 ? 0 : offset % (length + 1);

    // The locked range, exactly `length` bytes, so any overread is caught.
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(length == 0 ? 1 : length));
    if (!buffer) return 0;
    std::memset(buffer, in.size ? in.data[0] : 0x5A, length);
    std::memcpy(buffer, in.data, in.size < length ? in.size : length);

    const std::size_t available = tallowmere::bytes_available(offset, length, pitch, h);
    std::vector<std::uint8_t> out;
    tallowmere::copy_planes(buffer + offset, pitch, available, cls, w, h, out);
    const std::uint64_t packed = tallowmere::packed_size(cls, w, h);
    if (!out.empty() && out.size() != packed) std::abort();

    // Appending to a vector that already holds bytes adds the same frame.
    if (!out.empty()) {
        std::vector<std::uint8_t> again(out);
        tallowmere::copy_planes(buffer + offset, pitch, available, cls, w, h, again);
        if (again.size() != 2 * packed || std::memcmp(again.data() + packed, out.data(), packed) != 0) std::abort();
    }
    std::free(buffer);
    return 0;
}
