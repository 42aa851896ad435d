// An unbounded multi-producer channel that delivers in the order sent. The
// receiver blocks with a deadline; a channel whose senders are all gone
// reports Closed once it is drained.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace tallowmere {

template <class T>
class ChannelCore {
public:
    void push(T v) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(v));
            waiting_.store(true, std::memory_order_release);
        }
        ready_.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            waiting_.store(true, std::memory_order_release);
        }
        ready_.notify_all();
    }
    enum class Status { Value, Timeout, Closed };
    template <class Clock, class Dur>
    Status pop_until(std::chrono::time_point<Clock, Dur> deadline, T& out) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; })) return Status::Timeout;
        if (queue_.empty()) return Status::Closed;
        out = std::move(queue_.front());
        queue_.pop_front();
        return Status::Value;
    }
    // Without the lock when nothing waits: a real-time receiver (the audio
    // thread, between packets) looks at the channel on every pass and must
    // not wait for a sender that holds the lock. The flag is set under the
    // lock with every push and the close (release), read here first
    // (acquire), and cleared under the lock once the queue is empty.
    Status try_pop(T& out) {
        if (!waiting_.load(std::memory_order_acquire)) return Status::Timeout;
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            if (closed_) return Status::Closed;
            waiting_.store(false, std::memory_order_relaxed);
            return Status::Timeout;
        }
        out = std::move(queue_.front());
        queue_.pop_front();
        if (queue_.empty() && !closed_) waiting_.store(false, std::memory_order_relaxed);
        return Status::Value;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool closed_ = false;
    std::atomic<bool> waiting_{false};  // a value or the close waits (see try_pop)
};

// The sending end; copies share the channel, which closes when the last
// copy is dropped.
template <class T>
class Sender {
public:
    Sender() = default;
    // Each call makes its own Closer, so further senders must be copies: a second one built from
    // the same core would close the channel when dropped, even with the first still sending.
    explicit Sender(std::shared_ptr<ChannelCore<T>> core)
        : core_(std::move(core)), token_(std::make_shared<Closer>(core_)) {}
    void send(T v) const {
        // A default-constructed or reset sender drops the value silently.
        if (core_) core_->push(std::move(v));
    }
    bool is_open() const { return core_ != nullptr; }
    void reset() {
        token_.reset();
        core_.reset();
    }

private:
    struct Closer {
        explicit Closer(std::shared_ptr<ChannelCore<T>> c) : core(std::move(c)) {}
        ~Closer() { core->close(); }
        Closer(const Closer&) = delete;
        Closer& operator=(const Closer&) = delete;
        std::shared_ptr<ChannelCore<T>> core;
    };
    // Must stay declared before token_, whose initialiser reads core_.
    std::shared_ptr<ChannelCore<T>> core_;
    std::shared_ptr<Closer> token_;
};

template <class T>
using Receiver = std::shared_ptr<ChannelCore<T>>;

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<ChannelCore<T>>();
    return {Sender<T>(core), core};
}

}  // namespace tallowmere
