// The capture thread "aufnahme": owns the Media Foundation reader, opens and
// reopens the card, publishes CaptureStatus. Started by the window thread
// (and the probe); commands arrive in the order sent.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/win/thread.h"
#include "base/win/worker.h"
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
    CaptureHandle(Sender<CaptureCommand> sender, Thread thread) : worker_(std::move(sender), std::move(thread)) {}
    void send(CaptureCommand c) const { worker_.send(std::move(c)); }
    // Sends Stop and waits for the thread; the destructor does the same
    // without the Stop command.
    void stop() { worker_.stop(CaptureCommand{CaptureCommand::Kind::Stop, {}, {}}); }

private:
    Worker<CaptureCommand> worker_;
};

// How long the thread waits between attempts while nothing runs. Only tests
// change it: with a wait of minutes, an attempt made at once tells itself
// from the regular one on any machine, however loaded.
struct CaptureTiming {
    std::chrono::milliseconds attempt_interval{2000};
};

// Stores `modes` into the shared record, then starts the thread. nullopt when
// the thread cannot be created (GetLastError() has the reason).
std::optional<CaptureHandle> start_capture(std::shared_ptr<CaptureShared> shared, std::optional<std::string> pinned_link,
                                           ModeMap modes, double refresh_hz, CaptureTiming timing = {});

}  // namespace tallowmere
