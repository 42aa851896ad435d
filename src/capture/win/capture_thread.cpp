// The capture thread "aufnahme".
//
// Thread: this file's body runs on the capture thread alone, which owns the
// Media Foundation objects of the active device (capture_device.h). Shared
// state: CaptureShared::status under status_lock and CaptureShared::modes
// under map_lock, never held together and only to copy values in or out.
// Commands arrive over the channel from the window thread (and the probe);
// reader events from the sample callback on Media Foundation's threads.
#include "capture/win/capture_thread.h"

#include <mfapi.h>

#include <chrono>
#include <utility>
#include <vector>

#include "base/failure_report.h"
#include "base/win/com_scope.h"
#include "base/win/media_foundation_scope.h"
#include "capture/capture_state.h"
#include "capture/device_choice.h"
#include "capture/magewell.h"
#include "capture/media_type.h"
#include "capture/win/capture_device.h"
#include "capture/win/devices.h"
#include "capture/win/magewell_binding.h"

namespace tallowmere {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto error_retry = 500ms;   // after a read error or end of stream
constexpr auto command_wait = 250ms;  // bounds the reaction to reader events and the poll
constexpr auto poll_interval = 1s;    // Magewell signal

bool same_signal(const Signal& a, const Signal& b) {
    // Exact on purpose: the library reports the rate from the frame duration
    // it measured, which is stable for a given input.
    return a.width == b.width && a.height == b.height && a.fps == b.fps && a.interlaced == b.interlaced;
}

class CaptureThread {
public:
    CaptureThread(Receiver<CaptureCommand> commands, std::shared_ptr<CaptureShared> shared,
                  std::optional<std::string> pinned, double refresh_hz, CaptureTiming timing)
        : commands_(std::move(commands)), shared_(std::move(shared)), pinned_(std::move(pinned)),
          rate_cap_(rate_cap(refresh_hz)), attempt_interval_(timing.attempt_interval) {
        auto [tx, rx] = make_channel<ReaderEvent>();
        events_tx_ = std::move(tx);
        events_rx_ = std::move(rx);
        next_attempt_ = last_poll_ = Clock::now();
    }

    void run() {
        while (pass()) {
        }
        close();
        for (RetiredDevice& r : retired_) release_retired(r, true);
        retired_.clear();
    }

private:
    // One pass of the loop; false when the thread is to end.
    bool pass() {
        std::erase_if(retired_, [](RetiredDevice& r) { return release_retired(r, false); });
        if (!active() && Clock::now() >= next_attempt_) {
            attempt();
            next_attempt_ = Clock::now() + attempt_interval_;  // while nothing runs
        }
        if (!take_command()) return false;
        take_reader_events();
        const auto now = Clock::now();
        if (now - last_poll_ >= poll_interval) {
            last_poll_ = now;
            poll_signal();
        }
        return true;
    }

    bool take_command() {
        CaptureCommand c;
        switch (commands_->pop_until(Clock::now() + command_wait, c)) {
        case ChannelCore<CaptureCommand>::Status::Timeout: return true;
        case ChannelCore<CaptureCommand>::Status::Closed: return false;
        case ChannelCore<CaptureCommand>::Status::Value: break;
        }
        switch (c.kind) {
        case CaptureCommand::Kind::Stop: return false;
        case CaptureCommand::Kind::SetDevice: pinned_ = std::move(c.link); break;
        case CaptureCommand::Kind::SetMode: {
            const std::string key = profile_key(c.link.value_or(std::string()));
            std::lock_guard g(shared_->map_lock);
            if (c.mode)
                shared_->modes[key] = std::move(*c.mode);
            else
                shared_->modes.erase(key);
            break;
        }
        }
        // Whichever device runs, even one the mode is not for: the next pass
        // opens with the new choice at once.
        close();
        next_attempt_ = Clock::now();
        return true;
    }

    void take_reader_events() {
        bool any = false;
        ReaderEvent e;
        while (events_rx_->try_pop(e) == ChannelCore<ReaderEvent>::Status::Value) {
            // Events of a device closed since (a request that completes
            // during the close) say nothing about the one open now.
            if (!active() || e.device != active_.id) continue;
            any = true;
            if (e.kind == ReaderEvent::Kind::ReadError) set_state(failure_state(static_cast<std::uint32_t>(e.hr)));
        }
        if (any && active()) {
            close();
            next_attempt_ = Clock::now() + error_retry;
        }
    }

    void attempt() {
        const std::optional<VideoDevice> device = choose_device(list_video_devices(), pinned_);
        if (!device) {
            std::lock_guard g(shared_->status_lock);
            shared_->status.device.reset();
            shared_->status.signal_state.reset();
            shared_->status.state = CaptureState{CaptureState::Kind::NoDevice, {}};
            return;
        }
        set_state(CaptureState{CaptureState::Kind::Opening, {}});
        std::optional<ModeChoice> mode;
        {
            std::lock_guard g(shared_->map_lock);
            const auto it = shared_->modes.find(profile_key(device->link));
            if (it != shared_->modes.end()) mode = it->second;
        }
        auto opened = open_device(shared_, events_tx_, ++opens_, *device, mode, rate_cap_);
        if (auto* a = std::get_if<ActiveDevice>(&opened)) {
            active_ = std::move(*a);
            set_state(CaptureState{CaptureState::Kind::Running, {}});
            report_.success();
            return;
        }
        const OpenError& error = std::get<OpenError>(opened);
        // The state only says Busy or "Failed(0x…)", and the open is retried
        // every 500 ms: one line on standard error names the failing call.
        if (error.hr != 0) {
            const std::string line = failure_line("Capture", error.step, error.hr);
            if (report_.first(line)) print_failure_line(line);
        }
        std::lock_guard g(shared_->status_lock);
        shared_->status.device = std::make_pair(device->name, device->link);
        if (!is_magewell(device->link)) shared_->status.signal_state.reset();
        shared_->status.state = failure_state(error.hr, error.text);
    }

    void poll_signal() {
        std::string link;
        std::optional<Signal> stored;
        {
            std::lock_guard g(shared_->status_lock);
            // The raw state is the current Magewell card's own: with another
            // device, or none, there is none, or the overlay would go on
            // asking for a cable over another card's live picture. (The
            // signal, like the chosen type, stays from the last open.)
            if (!shared_->status.device || !is_magewell(shared_->status.device->second)) {
                shared_->status.signal_state.reset();
                return;
            }
            link = shared_->status.device->second;
            stored = shared_->status.signal;
        }
        const std::optional<MagewellStatus> status = magewell_status(link);
        const std::optional<Signal> signal = status ? signal_from_status(*status) : std::nullopt;
        {
            std::lock_guard g(shared_->status_lock);
            shared_->status.signal = signal;
            shared_->status.signal_state = raw_signal_state(status);
        }
        bool has_mode = false;
        {
            std::lock_guard g(shared_->map_lock);
            has_mode = shared_->modes.contains(profile_key(link));
        }
        // A pinned mode is the user's word; otherwise follow the input.
        if (!signal || has_mode || (stored && same_signal(*stored, *signal))) return;
        if (active()) {
            close();
            next_attempt_ = Clock::now();
        }
    }

    void set_state(CaptureState s) {
        std::lock_guard g(shared_->status_lock);
        shared_->status.state = std::move(s);
    }

    bool active() const { return active_.callback != nullptr; }

    void close() {
        if (active()) retired_.push_back(close_device(active_));
    }

    Receiver<CaptureCommand> commands_;
    std::shared_ptr<CaptureShared> shared_;
    ReportOnce report_;
    std::optional<std::string> pinned_;
    const std::uint32_t rate_cap_;
    const std::chrono::milliseconds attempt_interval_;
    Sender<ReaderEvent> events_tx_;
    Receiver<ReaderEvent> events_rx_;
    ActiveDevice active_;                 // empty (no callback) while nothing is open
    std::vector<RetiredDevice> retired_;  // closed, released after retire_grace
    std::uint64_t opens_ = 0;
    Clock::time_point next_attempt_;
    Clock::time_point last_poll_;
};

}  // namespace

std::optional<CaptureHandle> start_capture(std::shared_ptr<CaptureShared> shared, std::optional<std::string> pinned_link,
                                           ModeMap modes, double refresh_hz, CaptureTiming timing) {
    {
        std::lock_guard g(shared->map_lock);
        shared->modes = std::move(modes);
    }
    auto [tx, rx] = make_channel<CaptureCommand>();
    auto thread = Thread::start(L"aufnahme", [rx = std::move(rx), shared = std::move(shared),
                                              pinned = std::move(pinned_link), refresh_hz, timing]() mutable {
        // COM for the thread (multithreaded: Media Foundation calls back on
        // its own threads) and Media Foundation, undone in reverse order when
        // the thread ends. A failure is not fatal here: every attempt then
        // fails with its own HRESULT, which the state shows.
        const ComScope com(COINIT_MULTITHREADED);
        const MediaFoundationScope mf;
        {
            CaptureThread t(std::move(rx), std::move(shared), std::move(pinned), refresh_hz, timing);
            t.run();
        }  // the device is closed and the channels dropped before Media Foundation shuts down
    });
    if (!thread) return std::nullopt;
    return CaptureHandle(std::move(tx), std::move(*thread));
}

}  // namespace tallowmere
