// The audio thread "ton". Runs the pass-through loop below; owns every WASAPI
// object (multithreaded apartment), registered with MMCSS as "Pro Audio".
// Shared state: AudioShared — source, output and state written under its
// lock (held only to copy, and only at an attempt or a failure), the figures
// published after every packet as a sequence-counted copy without a lock,
// volume and muted read as atomics. Waits for capture packets 2 ms at a time
// and reads the render level in between. Commands arrive over the channel
// from the window thread and are taken only between waits (no lock while
// none waits); a channel choice changes the mix of the next packet without
// touching the streams. Endpoint notifications arrive through EndpointWatch,
// which only queues them; they are acted on here, between waits, too.

// First: MinGW-w64 10's mfapi.h (through com_scope.h) and audioclient.h's
// ksmedia.h define the same DirectShow types; ksmedia.h steps aside when
// they are there already, mfapi.h does not.
#include "base/win/com_scope.h"

#include "audio/win/audio_thread.h"

#include <avrt.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/commands.h"
#include "audio/matching.h"
#include "audio/win/audio_stream.h"
#include "audio/win/endpoint_watch.h"
#include "audio/win/endpoints.h"
#include "base/failure_report.h"
#include "base/win/com_ptr.h"
#include "base/hresult_text.h"

namespace tallowmere {

namespace {

using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;
using std::chrono::milliseconds;

constexpr milliseconds retry_interval{2000};
constexpr milliseconds retry_after_stream_error{500};
constexpr DWORD idle_sleep_ms = 250;
constexpr milliseconds packet_wait{50};
// While a stream runs: how often the thread asks for the default output and,
// while it plays on the default because the chosen output failed, whether
// the chosen one opens again. Windows says both through the endpoint
// notifications at once; Wine sends none for PulseAudio's devices, and
// this keeps a new default within a second there too.
constexpr milliseconds device_check_interval{1000};
// Between packets the render level is read this often, for its time
// average: under winepulse it falls in whole 10 ms periods, and a reading
// only at each packet would see it always on the same side of a period.
constexpr DWORD level_poll_ms = 2;

// The multimedia class scheduler raises a "Pro Audio" thread above ordinary
// ones for as long as it is registered, so that a busy machine delays the
// pump less: what every low-latency audio client does. Without it (the
// service off, a limited account) the thread runs at its normal priority;
// that is said once and is no failure.
class MmcssScope {
public:
    MmcssScope() {
        DWORD index = 0;
        task_ = AvSetMmThreadCharacteristicsW(L"Pro Audio", &index);
        if (!task_)
            print_failure_line(failure_line("Sound", "AvSetMmThreadCharacteristicsW",
                                            static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError()))));
    }
    ~MmcssScope() {
        if (task_) AvRevertMmThreadCharacteristics(task_);
    }
    MmcssScope(const MmcssScope&) = delete;
    MmcssScope& operator=(const MmcssScope&) = delete;

private:
    HANDLE task_ = nullptr;
};

double seconds_of(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

class AudioLoop {
public:
    AudioLoop(Receiver<AudioCommand> commands, std::shared_ptr<AudioShared> shared, std::optional<std::string> output,
              AudioSourceChoice source, ComPtr<EndpointWatch> watch)
        : commands_(std::move(commands)), shared_(std::move(shared)), output_choice_(std::move(output)),
          source_choice_(std::move(source)), watch_(std::move(watch)) {}

    void run() {
        next_attempt_ = Clock::now();
        next_device_check_ = next_attempt_ + device_check_interval;
        default_seen_ = default_render_endpoint_id();
        // Registered from this thread, so that the enumerator that calls the
        // watch lives in this apartment; unregistered before it ends.
        if (watch_ &&
            (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&notifier_))) ||
             !notifier_ || FAILED(notifier_->RegisterEndpointNotificationCallback(watch_.Get()))))
            notifier_.Reset();
        for (;;) {
            if (!stream_.running()) {
                const auto now = Clock::now();
                if (now >= next_attempt_) {
                    next_attempt_ = now + retry_interval;
                    attempt();
                }
                if (!stream_.running()) Sleep(idle_sleep_ms);
            }
            if (stream_.running()) {
                if (WaitForSingleObject(stream_.event(), level_poll_ms) == WAIT_OBJECT_0) {
                    last_packet_ = Clock::now();
                    pump();
                } else {
                    const auto now = Clock::now();
                    fail_if(stream_.sample_level(seconds_of(now)));
                    // A capture stream that stays quiet for a whole wait may
                    // have lost its device; asking it turns that into a
                    // failure.
                    if (stream_.running() && now - last_packet_ >= packet_wait) {
                        last_packet_ = now;
                        fail_if(stream_.check());
                    }
                }
            }
            if (!take_commands()) break;
            follow_devices();
        }
        stream_.finish();
        if (notifier_) notifier_->UnregisterEndpointNotificationCallback(watch_.Get());
    }

private:
    // False when the loop must end (Stop, or every sender gone).
    bool take_commands() {
        AudioCommand c;
        for (;;) {
            const auto status = commands_->try_pop(c);
            if (status == ChannelCore<AudioCommand>::Status::Closed) return false;
            if (status == ChannelCore<AudioCommand>::Status::Timeout) return true;
            switch (c.kind) {
            case AudioCommand::Kind::Stop: return false;
            case AudioCommand::Kind::SetOutput:
                if (!output_command_changes(output_choice_, c.output)) break;
                output_choice_ = std::move(c.output);
                restart();
                break;
            case AudioCommand::Kind::SetSource:
                if (!source_command_changes(card_name_, source_choice_, c.card_name, c.source)) break;
                card_name_ = std::move(c.card_name);
                source_choice_ = std::move(c.source);
                restart();
                break;
            case AudioCommand::Kind::SetChannels:
                // Only the mix of the packets to come changes: the
                // streams stay as they are, and the sound is not cut.
                stream_.set_channel_choice(c.channels);
                break;
            }
        }
    }

    // The sound plays on the default output although another was chosen
    // (the chosen one failed to open).
    bool on_fallback() const { return output_choice_ && output_in_use_ != *output_choice_; }

    // Devices that came and went: what the watch was told, and on the check
    // schedule what the thread asks itself.
    void follow_devices() {
        if (watch_ && watch_->take(events_)) {
            for (const EndpointEvent& e : events_) {
                switch (e.kind) {
                case EndpointEvent::Kind::DefaultOutput:
                    if (e.id.empty()) break;
                    default_output_ = e.id;
                    default_seen_ = e.id;
                    follow_default();
                    break;
                case EndpointEvent::Kind::Appeared:
                    // The chosen output back: taken back at once; while
                    // nothing plays, the card's input may be back.
                    if (!stream_.running())
                        next_attempt_ = Clock::now();
                    else if (on_fallback() && e.id == *output_choice_)
                        restart();
                    break;
                case EndpointEvent::Kind::Gone:
                    // A stream on it fails on its own and falls back.
                    break;
                }
            }
        }
        if (!stream_.running()) return;
        const auto now = Clock::now();
        if (now < next_device_check_) return;
        next_device_check_ = now + device_check_interval;
        if (on_fallback() && render_endpoint_opens(*output_choice_)) {
            restart();
            return;
        }
        if (auto d = default_render_endpoint_id(); d && d != default_seen_) {
            default_seen_ = d;
            default_output_ = std::move(d);
            follow_default();
        }
    }

    // A new default output: the sound moves there when it plays on the
    // default (chosen so, or fallen back to it).
    void follow_default() {
        if (!stream_.running())
            next_attempt_ = Clock::now();
        else if ((!output_choice_ || on_fallback()) && default_output_ && *default_output_ != output_in_use_)
            restart();
    }

    // The state stays as it is until the attempt on the next pass.
    void restart() {
        stream_.finish();
        next_attempt_ = Clock::now();
    }

    void attempt() {
        if (source_choice_.kind == AudioSourceChoice::Kind::Off) {
            publish(AudioState{AudioState::Kind::Off, {}}, std::nullopt);
            return;
        }
        const auto source = pick_sound_source(source_choice_, card_name_, list_audio_endpoints(AudioDirection::Capture));
        if (!source) {
            publish(AudioState{AudioState::Kind::NoMatch, {}}, std::nullopt);
            return;
        }
        AudioEndpoint output;
        // The default as last told (a notification carries its id), which
        // open() itself replaces by the current default when it has gone.
        const StreamStatus status = stream_.open(source->id, output_choice_ ? output_choice_ : default_output_, output);
        last_packet_ = Clock::now();
        std::lock_guard lock(shared_->lock);
        shared_->source = *source;
        if (status.failed) {
            shared_->state = AudioState{AudioState::Kind::Failed, hresult_text(static_cast<std::uint32_t>(status.hr))};
            report(status);
        } else {
            report_.success();
            shared_->state = AudioState{AudioState::Kind::Running, {}};
            output_in_use_ = output.id;
            shared_->output = std::move(output);
            shared_->figures.store(AudioFigures{});
        }
    }

    void publish(AudioState state, std::optional<AudioEndpoint> source) {
        std::lock_guard lock(shared_->lock);
        shared_->state = std::move(state);
        shared_->source = std::move(source);
    }

    void pump() {
        const StreamStatus status = stream_.pump(shared_->volume, shared_->muted, seconds_of(Clock::now()));
        if (!status.failed) {
            publish_level();
            return;
        }
        fail_if(status);
    }

    void publish_level() {
        const PassThrough* p = stream_.pass_through();
        if (!p) return;
        AudioFigures f;
        f.has_levels = true;
        // The running sum behind the average can end a hair below zero on
        // an empty buffer, and a correction of −0.3 ppm reads "−0" in whole
        // ppm: both are published as the panel shows them, a plain 0.
        f.levels = AudioLevels{std::max(0.0f, static_cast<float>(p->control().average_ms())),
                               static_cast<float>(p->control().target_ms()),
                               static_cast<float>(std::round(p->control().correction_ppm())) + 0.0f};
        f.dropped_frames = p->counts().dropped_frames;
        f.refills = p->counts().refills;
        f.last_drop_padding = p->counts().last_drop_padding;
        f.last_drop_frames = p->counts().last_drop_frames;
        f.capture_lost_frames = stream_.capture_lost_frames();
        f.discontinuities = stream_.discontinuities();
        shared_->figures.store(f);
    }

    // One line on standard error per new failure, naming the failing call:
    // the state only says "Failed(0x…)", and the open is retried every 2 s.
    void report(const StreamStatus& status) {
        const std::string line = failure_line("Sound", status.step, static_cast<std::uint32_t>(status.hr));
        if (!report_.first(line)) return;
        print_failure_line(line);
    }

    // A running stream that failed: report it, drop it, retry soon.
    void fail_if(const StreamStatus& status) {
        if (!status.failed) return;
        report(status);
        {
            std::lock_guard lock(shared_->lock);
            shared_->state = AudioState{AudioState::Kind::Failed, hresult_text(static_cast<std::uint32_t>(status.hr))};
        }
        stream_.stop();
        next_attempt_ = Clock::now() + retry_after_stream_error;
    }

    Receiver<AudioCommand> commands_;
    std::shared_ptr<AudioShared> shared_;
    std::optional<std::string> output_choice_;
    AudioSourceChoice source_choice_;
    std::string card_name_;  // empty until the first SetSource
    Clock::time_point next_attempt_;
    Clock::time_point last_packet_;
    AudioStream stream_;
    ReportOnce report_;
    ComPtr<EndpointWatch> watch_;
    ComPtr<IMMDeviceEnumerator> notifier_;  // the watch is registered with it
    std::vector<EndpointEvent> events_;
    std::string output_in_use_;
    std::optional<std::string> default_output_;  // the default as last told; none: ask at the open
    std::optional<std::string> default_seen_;    // the default at the last check
    Clock::time_point next_device_check_;
};

}  // namespace

std::optional<AudioHandle> start_audio(std::shared_ptr<AudioShared> shared, std::optional<std::string> output,
                                       AudioSourceChoice source) {
    auto [tx, rx] = make_channel<AudioCommand>();
    // Without it (no memory) the thread still follows the devices by its checks.
    ComPtr<EndpointWatch> watch = adopt_com(new (std::nothrow) EndpointWatch());
    auto thread = Thread::start(L"ton", [rx = std::move(rx), shared = std::move(shared), output = std::move(output),
                                         source = std::move(source), watch]() mutable {
        // A failed COM start is not fatal here: every later call fails on its
        // own and shows up as the Failed state. The loop, and with it every
        // WASAPI object, ends before the scope does.
        const ComScope com(COINIT_MULTITHREADED);
        const MmcssScope mmcss;
        AudioLoop loop(std::move(rx), std::move(shared), std::move(output), std::move(source), std::move(watch));
        loop.run();
    });
    if (!thread) return std::nullopt;
    return AudioHandle(std::move(tx), std::move(*thread), std::move(watch));
}

}  // namespace tallowmere
