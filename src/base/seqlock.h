// A value one thread publishes and others copy, without a lock: the writer
// never waits (the audio thread publishes its figures after every packet),
// a reader retries a copy that a write overlapped. The value is kept as
// atomic words, so that an overlapped copy is a torn value that is thrown
// away, never a data race.
//
// Threads: one writer; any number of readers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tallowmere {

template <class T>
class SeqLock {
    static_assert(std::is_trivially_copyable_v<T>, "copied as words");

public:
    SeqLock() { store(T{}); }

    // Writer only.
    void store(const T& value) noexcept {
        std::array<std::uint64_t, words> w{};
        std::memcpy(w.data(), &value, sizeof(T));
        const std::uint32_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);  // odd: a write under way
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < words; ++i) data_[i].store(w[i], std::memory_order_relaxed);
        seq_.store(s + 2, std::memory_order_release);
    }

    // Any thread: a copy no write overlapped.
    T load() const noexcept {
        std::array<std::uint64_t, words> w{};
        for (;;) {
            const std::uint32_t before = seq_.load(std::memory_order_acquire);
            if (before & 1) continue;
            for (std::size_t i = 0; i < words; ++i) w[i] = data_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) == before) break;
        }
        // Trivially copyable (asserted above): its bytes are its value.
        T value{};
        std::memcpy(static_cast<void*>(&value), w.data(), sizeof(T));
        return value;
    }

private:
    static constexpr std::size_t words = (sizeof(T) + 7) / 8;
    std::atomic<std::uint32_t> seq_{0};
    std::array<std::atomic<std::uint64_t>, words> data_{};
};

}  // namespace tallowmere
