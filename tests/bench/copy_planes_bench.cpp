// The frame copy against memcpy of the same byte count, and the allocations
// of the frame path once the pool is warm.
//
//   copy/<format>/<w>x<h>/<pitch>            copy_planes from one buffer of
//                                            that pitch, read again every
//                                            iteration: cache-warm
//   copy/<format>/<w>x<h>/<pitch>/rotating   the same, the source taken in
//                                            turn from buffers that together
//                                            hold 3x the last-level cache:
//                                            every copy reads from memory,
//                                            as from a driver's buffers
//   memcpy/<format>/<w>x<h>[/rotating]       memcpy of the packed size, for
//                                            comparison
//   cycle/<format>/<w>x<h>                   the whole producer + consumer
//                                            hand-off
//
// Counters: vs_memcpy = time of the copy ÷ time of memcpy of its packed size
// from the same kind of source (measured in the same benchmark, so both see
// the same cache state); allocs_per_frame = global operator new calls per
// frame in the timed loop; source_mb = the bytes the sources occupy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "capture/copy_planes.h"
#include "capture/frame_slot.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions: every vector
// (re)allocation of the frame path goes through these.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tallowmere::copy_planes;
using tallowmere::packed_size;
using tallowmere::row_bytes;
using C = tallowmere::SubtypeClass;

struct Format {
    const char* name;
    C cls;
};

// Source bytes per frame for a pitch: the luma (or only) plane plus the
// chroma planes of the planar classes.
std::size_t source_size(C cls, std::uint32_t h, std::size_t pitch) {
    switch (cls) {
    case C::Nv12:
    case C::P010: return pitch * (h + (h + 1) / 2);
    case C::I420:
    case C::Yv12: return pitch * h + 2 * (pitch / 2) * ((h + 1) / 2);
    case C::Yuy2:
    case C::Uyvy:
    case C::Rgb32: break;
    }
    return pitch * h;
}

// Drivers pad rows to a multiple of 64 or 256 bytes; "padded" takes the next
// multiple of 256 above the row, so the copy cannot be one block.
std::size_t pitch_for(C cls, std::uint32_t w, bool padded) {
    const std::size_t row = row_bytes(cls, w);
    return padded ? (row / 256 + 1) * 256 : row;
}

// The last-level cache of this machine, as the kernel lists it (32 MB on
// the build machines, also when it does not say). Not sysconf: on these
// virtual machines glibc's _SC_LEVEL3_CACHE_SIZE answers 320 MB.
std::size_t last_level_cache() {
    std::size_t kb = 0;
    if (std::FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cache/index3/size", "r")) {
        if (std::fscanf(f, "%zuK", &kb) != 1) kb = 0;
        std::fclose(f);
    }
    return (kb > 0 ? kb : std::size_t{32} << 10) << 10;
}

// The source buffers of a benchmark, each `bytes` long and written once.
// One buffer stays in the cache between iterations after the first; a
// rotating set holds at least three times the last-level cache, so a buffer
// has been evicted (L2 and L3 together are smaller than that) by the time
// its turn comes again.
class Sources {
public:
    Sources(std::size_t bytes, bool rotating) {
        std::size_t count = 1;
        if (rotating) count = std::max<std::size_t>(2, (3 * last_level_cache() + bytes - 1) / bytes);
        buffers_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) buffers_.emplace_back(bytes, std::uint8_t{0x42});
    }
    const std::vector<std::uint8_t>& next() {
        const auto& b = buffers_[next_];
        next_ = (next_ + 1) % buffers_.size();
        return b;
    }
    double megabytes() const { return static_cast<double>(buffers_.size() * buffers_.front().size()) / 1048576.0; }

private:
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::size_t next_ = 0;
};

double seconds_per_memcpy(std::size_t bytes, bool rotating) {
    Sources sources(bytes, rotating);
    std::vector<std::uint8_t> dst(bytes);
    const int reps = 20;
    std::memcpy(dst.data(), sources.next().data(), bytes);  // touch the destination once
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
        std::memcpy(dst.data(), sources.next().data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count() / reps;
}

void bm_copy(benchmark::State& state, Format f, std::uint32_t w, std::uint32_t h, bool padded, bool rotating) {
    const std::size_t pitch = pitch_for(f.cls, w, padded);
    const std::size_t size = source_size(f.cls, h, pitch);
    Sources sources(size, rotating);
    const std::uint64_t packed = packed_size(f.cls, w, h);
    std::vector<std::uint8_t> out;
    copy_planes(sources.next().data(), static_cast<std::int32_t>(pitch), size, f.cls, w, h, out);  // warm
    if (out.size() != packed) {
        state.SkipWithError("incomplete frame");
        return;
    }
    const std::uint64_t allocs_before = g_allocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        out.clear();
        copy_planes(sources.next().data(), static_cast<std::int32_t>(pitch), size, f.cls, w, h, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t allocs = g_allocations.load() - allocs_before;
    const auto n = static_cast<double>(state.iterations());
    const double per_copy = std::chrono::duration<double>(t1 - t0).count() / n;
    state.SetBytesProcessed(static_cast<std::int64_t>(packed) * state.iterations());
    state.counters["vs_memcpy"] = per_copy / seconds_per_memcpy(packed, rotating);
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / n;
    state.counters["source_mb"] = sources.megabytes();
}

void bm_memcpy(benchmark::State& state, Format f, std::uint32_t w, std::uint32_t h, bool rotating) {
    const std::uint64_t packed = packed_size(f.cls, w, h);
    Sources sources(packed, rotating);
    std::vector<std::uint8_t> dst(packed);
    for (auto _ : state) {
        std::memcpy(dst.data(), sources.next().data(), packed);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(packed) * state.iterations());
    state.counters["source_mb"] = sources.megabytes();
}

// One frame through the whole hand-off as the callback and the renderer do
// it: vector from the pool, copy, into the slot; the consumer takes it and
// gives the vector back. Every third frame the consumer is too slow and the
// slot replaces the waiting frame.
void bm_cycle(benchmark::State& state, Format f, std::uint32_t w, std::uint32_t h) {
    const std::size_t pitch = pitch_for(f.cls, w, true);
    std::vector<std::uint8_t> src(source_size(f.cls, h, pitch), 0x42);
    tallowmere::FrameSlot slot;
    std::uint64_t frame = 0;
    auto one = [&] {
        auto v = slot.take_buffer();
        copy_planes(src.data(), static_cast<std::int32_t>(pitch), src.size(), f.cls, w, h, v);
        tallowmere::Frame fr;
        fr.pixels = std::move(v);
        fr.width = w;
        fr.height = h;
        slot.put(std::move(fr));
        if (++frame % 3 != 0) {
            if (auto taken = slot.take()) slot.give_back(std::move(taken->pixels));
        }
    };
    for (int i = 0; i < 8; ++i) one();  // fill the pool
    const std::uint64_t allocs_before = g_allocations.load();
    for (auto _ : state) one();
    const std::uint64_t allocs = g_allocations.load() - allocs_before;
    state.SetBytesProcessed(static_cast<std::int64_t>(packed_size(f.cls, w, h)) * state.iterations());
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

struct Size {
    std::uint32_t w, h;
};

const bool registered = [] {
    const Format formats[] = {
        {"NV12", C::Nv12}, {"P010", C::P010}, {"YUY2", C::Yuy2}, {"BGRA", C::Rgb32}, {"I420", C::I420}};
    const Size sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const Size s : sizes) {
        const std::string dims = std::to_string(s.w) + "x" + std::to_string(s.h);
        for (const Format f : formats) {
            for (bool rotating : {false, true}) {
                const std::string source = rotating ? "/rotating" : "";
                for (bool padded : {false, true}) {
                    const std::string name = std::string("copy/") + f.name + "/" + dims +
                                             (padded ? "/padded" : "/tight") + source;
                    benchmark::RegisterBenchmark(name.c_str(), bm_copy, f, s.w, s.h, padded, rotating)
                        ->Unit(benchmark::kMicrosecond)
                        ->UseRealTime();
                }
                benchmark::RegisterBenchmark((std::string("memcpy/") + f.name + "/" + dims + source).c_str(), bm_memcpy,
                                             f, s.w, s.h, rotating)
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
        }
        benchmark::RegisterBenchmark(("cycle/NV12/" + dims).c_str(), bm_cycle, Format{"NV12", C::Nv12}, s.w, s.h)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
