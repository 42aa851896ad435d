#include "capture/frame_slot.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tallowmere {
namespace {

Frame frame_of(std::vector<std::uint8_t> pixels, std::int64_t arrival) {
    Frame f;
    f.pixels = std::move(pixels);
    f.arrival = arrival;
    return f;
}

// One frame in its own new vector, put into the slot.
const std::uint8_t* produce(FrameSlot& slot, std::size_t size, std::int64_t arrival) {
    std::vector<std::uint8_t> v(size, static_cast<std::uint8_t>(arrival));
    const std::uint8_t* storage = v.data();
    slot.put(frame_of(std::move(v), arrival));
    slot.set_arrival(arrival);
    return storage;
}

// Three frames while the consumer sleeps: only the newest is kept, the two
// it replaced are recycled, and the pool never holds more than three.
TEST(FrameSlot, NewestWinsAndVectorsRecycle) {
    FrameSlot slot;
    const std::uint8_t* first = produce(slot, 1000, 1);
    const std::uint8_t* second = produce(slot, 1000, 2);
    produce(slot, 1000, 3);
    EXPECT_EQ(slot.pooled(), 2u);
    EXPECT_EQ(slot.arrival(), 3);

    auto f = slot.take();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->arrival, 3);
    EXPECT_EQ(f->pixels.size(), 1000u);
    EXPECT_FALSE(slot.take().has_value());  // taking leaves the slot empty

    const std::uint8_t* third = f->pixels.data();
    slot.give_back(std::move(f->pixels));  // third returned vector: kept
    EXPECT_EQ(slot.pooled(), 3u);
    // As big as the others, so that only its storage tells it apart.
    std::vector<std::uint8_t> fourth(1000);
    slot.give_back(std::move(fourth));  // fourth: freed
    EXPECT_EQ(slot.pooled(), 3u);

    // The recycled vectors come back with their storage and capacity, the
    // last one added first.
    auto a = slot.take_buffer();
    auto b = slot.take_buffer();
    auto c = slot.take_buffer();
    EXPECT_TRUE(a.empty() && b.empty() && c.empty());
    EXPECT_GE(a.capacity(), 1000u);
    EXPECT_GE(b.capacity(), 1000u);
    EXPECT_GE(c.capacity(), 1000u);
    // The three kept are the first three given back, so the freed fourth
    // is not among them.
    EXPECT_EQ(a.data(), third);
    EXPECT_EQ(b.data(), second);
    EXPECT_EQ(c.data(), first);
    EXPECT_EQ(slot.pooled(), 0u);

    // An empty pool gives a new, empty vector.
    auto d = slot.take_buffer();
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.capacity(), 0u);
}

// With a consumer that gives back every vector, the same few vectors
// circulate: no frame needs a new allocation once the first ones exist.
TEST(FrameSlot, SteadyStateReusesStorage) {
    FrameSlot slot;
    std::vector<const std::uint8_t*> seen;
    for (int i = 0; i < 50; ++i) {
        auto v = slot.take_buffer();
        if (v.capacity() == 0) v.reserve(4096);
        seen.push_back(v.data());
        v.resize(4096);
        slot.put(frame_of(std::move(v), i));
        if (i % 3 != 0) {  // the consumer misses some frames
            auto f = slot.take();
            ASSERT_TRUE(f.has_value());
            slot.give_back(std::move(f->pixels));
        }
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_LE(seen.size(), 2u);
}

TEST(FrameSlot, ArrivalStartsAtZero) {
    FrameSlot slot;
    EXPECT_EQ(slot.arrival(), 0);
    EXPECT_FALSE(slot.take().has_value());
}

}  // namespace
}  // namespace tallowmere
