// The capture thread "aufnahme": owns the Media Foundation reader, opens and
// reopens the card, publishes CaptureStatus. Started by the window thread
// (and the probe); commands arrive in the order sent.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/win/thread.h"
#include "capture/win/capture_shared.h"

namespace tallowmere {

struct CaptureCommand {
    enum class Kind { SetDevice, SetMode, Stop };
    Kind kind = Kind::Stop;
    std::optional<std::string> link;  // SetDevice: pin (absent = automatic); SetMode: the device's key
    std::optional<ModeChoice> mode;   // SetMode: absent = automatic mode
};

class CaptureHandle {
public:
    CaptureHandle(Sender<CaptureCommand> sender, Thread thread)
        : sender_(std::move(sender)), thread_(std::move(thread)) {}
    void send(CaptureCommand c) const { sender_.send(std::move(c)); }
    // Sends Stop, waits for the thread, drops the sender.
    void stop() {
        sender_.send(CaptureCommand{CaptureCommand::Kind::Stop, {}, {}});
        thread_.join();
        sender_.reset();
    }

private:
    Sender<CaptureCommand> sender_;
    Thread thread_;
};

// Stores `modes` into the shared record, then starts the thread. nullopt when
// the thread cannot be created (GetLastError() has the reason).
std::optional<CaptureHandle> start_capture(std::shared_ptr<CaptureShared> shared,
                                           std::optional<std::string> pinned_link, ModeMap modes,
                                           double refresh_hz);

}  // namespace tallowmere
