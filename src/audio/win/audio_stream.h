// One running pass-through: an event-driven shared-mode capture stream on the
// card's endpoint and a render stream on the output in the card's sample
// format and rate, on the output's speakers (channel_map.h: each card
// channel where its position asks), with the card's sound resampled
// on its way (PassThrough) so that the render buffer holds a steady, low
// level whatever the two clocks do, and its channels laid out as the card's
// profile asks.
//
// Threads: the audio thread "ton" only; every WASAPI object here belongs to
// it (multithreaded apartment). Reads AudioShared's volume and muted atomics
// for every packet; takes no lock.
#pragma once

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/channel_map.h"
#include "audio/gain_ramp.h"
#include "audio/pass_through.h"
#include "audio/pump.h"
#include "audio/types.h"
#include "base/choices.h"
#include "base/win/handle.h"

namespace tallowmere {

// The outcome of a stream operation. A failure may carry S_OK: a call that
// reported success without giving its object. `step` names the failing call
// or check (a view of a string literal).
struct StreamStatus {
    bool failed = false;
    HRESULT hr = S_OK;
    std::string_view step;
    static StreamStatus success() { return {}; }
    static StreamStatus failure(HRESULT h, std::string_view step) { return {true, h, step}; }
};

// What the format conversion at the edge found in a mix format.
MixFormat mix_format_of(const WAVEFORMATEX& f);

// True when the render endpoint `id` is there and a shared stream on it can
// be initialised now (nothing is started): under Wine 8 an unplugged output
// stays listed and only this tells that it is back.
bool render_endpoint_opens(const std::string& id);
// The id of the default render endpoint (eConsole); nothing when there is none.
std::optional<std::string> default_render_endpoint_id();

class AudioStream {
public:
    AudioStream() = default;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    ~AudioStream() { stop(); }

    // Opens and starts both streams: capture from the endpoint `source_id`,
    // render to `output_id` or, when that is absent, gone or cannot be
    // opened, to the default output. `output` receives the output endpoint actually used. On failure
    // nothing stays open.
    StreamStatus open(const std::string& source_id, const std::optional<std::string>& output_id, AudioEndpoint& output);

    // How the card's channels go onto the output's speakers from the next
    // packet on; kept across stop and open (it is the running card's
    // choice, not the stream's).
    void set_channel_choice(AudioChannelsChoice c) noexcept {
        channel_choice_ = c;
        mix_.set_choice(c);
    }
    AudioChannelsChoice channel_choice() const noexcept { return channel_choice_; }

    // Drains every waiting capture packet into the render buffer. `now_s`:
    // a steady clock in seconds.
    StreamStatus pump(const std::atomic<float>& volume, const std::atomic<bool>& muted, double now_s) noexcept;

    // Reads the render buffer's level between packets, for its time average.
    StreamStatus sample_level(double now_s) noexcept;

    // Asks the capture stream whether it is still alive, for a wait that
    // brought no packet.
    StreamStatus check() noexcept;

    // The level's time average over the last second, its target and the
    // resampler's correction; nothing before open.
    const PassThrough* pass_through() const { return pass_ ? &*pass_ : nullptr; }

    // Stops at once: for a stream that failed, or one never heard.
    void stop() noexcept;
    // Stops a healthy stream without a click: the next packets fade out
    // over the gain ramp and the buffer plays them before the streams
    // stop (at most fade_out_limit_s on this thread; a stream that brings
    // no packet meanwhile is just stopped).
    static constexpr double fade_out_limit_s = 0.1;
    void finish() noexcept;

    bool running() const { return running_; }
    HANDLE event() const { return event_.get(); }
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint32_t buffer_frames() const { return buffer_frames_; }
    SampleKind sample_kind() const { return kind_; }
    // The card's channels, and those of the render stream: the output's
    // speakers (channel_map.h).
    std::uint16_t channels() const { return channels_; }
    std::uint16_t render_channels() const { return render_channels_; }
    const ChannelMix& channel_mix() const { return mix_; }
    // Frames the capture side lost before they reached this thread (the
    // device position jumped), and packets flagged as a discontinuity.
    std::uint64_t capture_lost_frames() const { return capture_lost_frames_; }
    std::uint32_t discontinuities() const { return discontinuities_; }

private:
    StreamStatus open_streams(const std::string& source_id, const std::optional<std::string>& output_id,
                              AudioEndpoint& output);
    StreamStatus open_render(IMMDevice* sink, const SpeakerLayout& card_speakers);
    // One piece of a captured packet (null: silence) on its way into the
    // render buffer.
    StreamStatus write(const float* source, UINT32 frames, const std::atomic<float>& volume,
                       const std::atomic<bool>& muted, double now_s) noexcept;

    Microsoft::WRL::ComPtr<IAudioClient> capture_client_;
    Microsoft::WRL::ComPtr<IAudioCaptureClient> capture_;
    Microsoft::WRL::ComPtr<IAudioClient> render_client_;
    Microsoft::WRL::ComPtr<IAudioRenderClient> render_;
    unique_handle event_;
    bool running_ = false;
    AudioChannelsChoice channel_choice_ = AudioChannelsChoice::AsDelivered;
    ChannelMix mix_;
    GainRamp gain_;
    bool wrote_sound_ = false;  // since open: the next refill's sound fades in
    bool fading_out_ = false;
    std::uint32_t silent_tail_ = 0;  // frames of silence written after a fade out
    std::uint16_t channels_ = 0;
    std::uint16_t render_channels_ = 0;
    std::uint32_t sample_rate_ = 0;
    SampleKind kind_ = SampleKind::Float32;
    std::uint32_t buffer_frames_ = 0;
    std::optional<PassThrough> pass_;
    std::vector<float> in_floats_, out_frames_, mapped_;
    std::uint64_t capture_lost_frames_ = 0;
    std::uint32_t discontinuities_ = 0;
    std::optional<std::uint64_t> next_position_;
};

}  // namespace tallowmere
