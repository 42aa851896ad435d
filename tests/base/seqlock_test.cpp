#include "base/seqlock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace tallowmere {
namespace {

// Every word of a published value carries the same count, so a copy that
// mixed two writes shows two counts. Wide, so that a write takes long enough
// for a reader to land inside it often.
struct Figures {
    std::array<std::uint64_t, 32> count{};
};

TEST(SeqLock, AReaderNeverSeesHalfOfAWrite) {
    SeqLock<Figures> lock;
    std::atomic<bool> done{false};
    constexpr std::uint64_t writes = 3'000'000;
    std::thread writer([&] {
        Figures f;
        for (std::uint64_t n = 1; n <= writes; ++n) {
            f.count.fill(n);
            lock.store(f);
        }
        done = true;
    });
    std::uint64_t reads = 0, torn = 0, last = 0, backwards = 0;
    while (!done) {
        const Figures f = lock.load();
        ++reads;
        for (std::uint64_t c : f.count)
            if (c != f.count[0]) {
                ++torn;
                break;
            }
        if (f.count[0] < last) ++backwards;
        last = f.count[0];
    }
    writer.join();
    EXPECT_EQ(torn, 0u) << reads << " reads";
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(lock.load().count[31], writes);
}

}  // namespace
}  // namespace tallowmere
