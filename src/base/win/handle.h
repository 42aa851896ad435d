// Thread: any; one owner at a time.
#pragma once

#include <windows.h>

#include <utility>

namespace tallowmere {

// A kernel handle closed with CloseHandle when its owner goes. Empty is
// either null or INVALID_HANDLE_VALUE, since CreateEvent and friends fail
// with the one and CreateFile with the other; neither is closed.
class unique_handle {
public:
    unique_handle() noexcept = default;
    explicit unique_handle(HANDLE h) noexcept : h_(h) {}
    unique_handle(unique_handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    unique_handle& operator=(unique_handle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }

    HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

    // Closes the handle held (if any) and keeps `h`.
    void reset(HANDLE h = nullptr) noexcept {
        const HANDLE old = std::exchange(h_, h);
        if (old && old != INVALID_HANDLE_VALUE) CloseHandle(old);
    }
    // Hands the handle over without closing it.
    [[nodiscard]] HANDLE release() noexcept { return std::exchange(h_, nullptr); }

private:
    HANDLE h_ = nullptr;
};

// An auto-reset event, unsignalled; empty when it cannot be made
// (GetLastError says why).
inline unique_handle make_auto_reset_event() noexcept {
    return unique_handle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

}  // namespace tallowmere
