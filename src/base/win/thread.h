// A joinable, named worker thread on top of CreateThread. Creation failure
// is a value (the start-up code reports it), not an exception.
//
// Thread: any thread may start one; a Thread object itself belongs to the
// thread that started it, which alone joins or detaches it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/win/handle.h"

namespace tallowmere {

class Thread {
public:
    Thread() = default;
    Thread(Thread&& o) noexcept = default;
    Thread& operator=(Thread&& o) noexcept {
        if (this != &o) {
            join();
            handle_ = std::move(o.handle_);
        }
        return *this;
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    // Starts body on a new thread called `name`. On failure returns nothing
    // and GetLastError() holds the system error.
    static std::optional<Thread> start(const wchar_t* name, std::function<void()> body);

    bool joinable() const { return static_cast<bool>(handle_); }
    // True while the thread has not ended.
    bool running() const { return handle_ && WaitForSingleObject(handle_.get(), 0) == WAIT_TIMEOUT; }
    void join() {
        if (!handle_) return;
        WaitForSingleObject(handle_.get(), INFINITE);
        handle_.reset();
    }
    // Lets the thread run on unjoined (screenshot workers).
    void detach() { handle_.reset(); }

private:
    explicit Thread(HANDLE h) : handle_(h) {}
    unique_handle handle_;
};

}  // namespace tallowmere
