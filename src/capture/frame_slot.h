// The single-frame mailbox between the sample callback and its consumer
// (render thread or probe), with the pool that recycles pixel vectors.
//
// Threads: put() on Media Foundation worker threads; take(), give_back() and
// arrival() on the consumer. The slot, the pool and the arrival cell each
// have their own lock and are never nested. No allocation in the steady
// state: vectors circulate callback -> slot -> consumer -> pool -> callback.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/types.h"

namespace tallowmere {

class FrameSlot {
public:
    static constexpr std::size_t pool_limit = 3;

    // A vector for the next frame: the last one returned to the pool, or a
    // new one. Emptied; its capacity is kept.
    std::vector<std::uint8_t> take_buffer() {
        std::vector<std::uint8_t> v;
        {
            std::lock_guard g(pool_lock_);
            if (!pool_.empty()) {
                v = std::move(pool_.back());
                pool_.pop_back();
            }
        }
        v.clear();
        return v;
    }

    // Gives a vector back; freed when the pool already holds three.
    void give_back(std::vector<std::uint8_t>&& v) {
        std::vector<std::uint8_t> dropped;
        std::lock_guard g(pool_lock_);
        if (pool_.size() < pool_limit)
            pool_.push_back(std::move(v));
        else
            dropped = std::move(v);  // freed after the lock is released
    }

    // Puts a new frame in; a frame that was not taken yet goes back to the pool.
    void put(Frame&& f) {
        std::optional<Frame> old;
        {
            std::lock_guard g(slot_lock_);
            old = std::move(slot_);
            slot_ = std::move(f);
        }
        if (old) give_back(std::move(old->pixels));
    }

    std::optional<Frame> take() {
        std::lock_guard g(slot_lock_);
        std::optional<Frame> f = std::move(slot_);
        slot_.reset();
        return f;
    }

    void set_arrival(std::int64_t qpc) {
        std::lock_guard g(arrival_lock_);
        arrival_ = qpc;
    }
    std::int64_t arrival() {
        std::lock_guard g(arrival_lock_);
        return arrival_;
    }

    std::size_t pooled() {
        std::lock_guard g(pool_lock_);
        return pool_.size();
    }

private:
    std::mutex slot_lock_;
    std::optional<Frame> slot_;
    std::mutex pool_lock_;
    std::vector<std::vector<std::uint8_t>> pool_;
    std::mutex arrival_lock_;
    std::int64_t arrival_ = 0;
};

}  // namespace tallowmere
