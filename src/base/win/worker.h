// A worker thread and the sending end of its command channel, as the thread
// that started it holds them (the capture and audio threads' handles).
//
// The channel is closed before the thread is joined, in stop() and in the
// destructor alike: a worker whose handle goes without stop() (an early
// return, a failing test) sees its channel closed and ends, where a join
// with the channel still open would wait for it for ever.
//
// Thread: the one that started the worker, which alone sends, stops and
// destroys.
#pragma once

#include <utility>

#include "base/channel.h"
#include "base/win/thread.h"

namespace tallowmere {

template <class Command>
class Worker {
public:
    Worker(Sender<Command> sender, Thread thread) : sender_(std::move(sender)), thread_(std::move(thread)) {}
    Worker(Worker&&) noexcept = default;
    Worker& operator=(Worker&&) noexcept = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { finish(); }

    void send(Command c) const { sender_.send(std::move(c)); }

    // Sends `last` (the worker's own stop command, so that it leaves at once
    // rather than at its next look at the channel), then closes and joins.
    void stop(Command last) {
        sender_.send(std::move(last));
        finish();
    }

private:
    void finish() {
        sender_.reset();
        thread_.join();
    }

    Sender<Command> sender_;
    Thread thread_;
};

}  // namespace tallowmere
