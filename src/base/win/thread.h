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

namespace tallowmere {

class Thread {
public:
    Thread() = default;
    Thread(Thread&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    Thread& operator=(Thread&& o) noexcept {
        if (this != &o) {
            join();
            handle_ = o.handle_;
            o.handle_ = nullptr;
        }
        return *this;
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    // Starts body on a new thread called `name`. On failure returns nothing
    // and GetLastError() holds the system error.
    static std::optional<Thread> start(const wchar_t* name, std::function<void()> body);

    bool joinable() const { return handle_ != nullptr; }
    // True while the thread has not ended.
    bool running() const { return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
    void join() {
        if (!handle_) return;
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    // Lets the thread run on unjoined (screenshot workers).
    void detach() {
        if (handle_) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    explicit Thread(HANDLE h) : handle_(h) {}
    HANDLE handle_ = nullptr;
};

}  // namespace tallowmere
