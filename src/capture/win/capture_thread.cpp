// Placeholder body of the capture thread: honours Stop. Replaced by the real
// thread (device choice, open, reopen) in the capture work.
#include "capture/win/capture_thread.h"

namespace tallowmere {

std::optional<CaptureHandle> start_capture(std::shared_ptr<CaptureShared> shared,
                                           std::optional<std::string>, ModeMap modes, double) {
    {
        std::lock_guard g(shared->map_lock);
        shared->modes = std::move(modes);
    }
    auto [tx, rx] = make_channel<CaptureCommand>();
    auto thread = Thread::start(L"aufnahme", [rx = rx, shared] {
        CaptureCommand c;
        for (;;) {
            auto st = rx->pop_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(250), c);
            if (st == ChannelCore<CaptureCommand>::Status::Closed) return;
            if (st == ChannelCore<CaptureCommand>::Status::Value && c.kind == CaptureCommand::Kind::Stop) return;
        }
    });
    if (!thread) return std::nullopt;
    return CaptureHandle(std::move(tx), std::move(*thread));
}

}  // namespace tallowmere
