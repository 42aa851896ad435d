// An unbounded multi-producer channel that delivers in the order sent. The
// receiver blocks with a deadline; a channel whose senders are all gone
// reports Closed once it is drained.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace tallowmere {

// mutex_ guards queue_ and closed_. Values queued before close() are still delivered, since both
// pop methods report Closed only on an empty queue.
template <class T>
class ChannelCore {
public:
    void push(T v) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(v));
        }
        ready_.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so that a receiver between its check of the condition and its
            // sleep cannot miss the notification.
            closed_ = true;
        }
        ready_.notify_all();
    }
    enum class Status { Value, Timeout, Closed };
    template <class Clock, class Dur>
    Status pop_until(std::chrono::time_point<Clock, Dur> deadline, T& out) {
        std::unique_lock lock(mutex_);
        // The condition is checked before the deadline counts, so a value already queued is
        // returned even when the deadline has passed. On Timeout, out is left untouched.
        if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; }))
            return Status::Timeout;
        if (queue_.empty()) return Status::Closed;
        out = std::move(queue_.front());
        queue_.pop_front();
        return Status::Value;
    }
    Status try_pop(T& out) {
        std::lock_guard lock(mutex_);
        // Timeout here means empty but still open; there is no waiting for a value.
        if (queue_.empty()) return closed_ ? Status::Closed : Status::Timeout;
        out = std::move(queue_.front());
        queue_.pop_front();
        return Status::Value;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool closed_ = false;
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
