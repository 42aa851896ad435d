// Threads: the audio thread "ton" only (see audio_stream.h).
#include "audio/win/audio_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "audio/channel_map.h"
#include "audio/win/endpoints.h"
#include "base/win/hresult.h"
#include "base/win/utf.h"

using Microsoft::WRL::ComPtr;

namespace tallowmere {

namespace {

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT and _PCM: the extensible sub-formats are
// the base GUID with the plain format tag as first field.
constexpr GUID subtype_ieee_float = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID subtype_pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The capture buffer only holds what this thread has not taken yet; packets
// still come one period at a time. With 10 ms a thread late by more than a
// period on a loaded machine lost whole packets inside Wine.
constexpr REFERENCE_TIME capture_buffer_duration = 1000000;  // 100 ms in 100-ns units
// Room beyond the 40 ms cap, so that the cap (PassThrough) decides what is
// dropped and never the buffer's size: with a 40 ms buffer, a burst of two
// packets at a level near it found no room and lost a whole packet.
constexpr REFERENCE_TIME render_buffer_duration = 1000000;  // 100 ms
constexpr double default_period_ms = 10.0;

double period_ms(IAudioClient* client) {
    REFERENCE_TIME period = 0, minimum = 0;
    if (FAILED(client->GetDevicePeriod(&period, &minimum)) || period <= 0) return default_period_ms;
    return static_cast<double>(period) / 10000.0;
}

// What a failing call makes of the stream's operation, for the base
// layer's checks (base/win/hresult.h).
constexpr auto fail = StreamStatus::failure;

struct CoTaskMemDeleter {
    void operator()(void* p) const { CoTaskMemFree(p); }
};

// The speakers a mix format names: its channel count and mask (0 for a
// plain WAVEFORMATEX, which channel_positions reads as the standard layout).
SpeakerLayout speakers_of(const WAVEFORMATEX& f) {
    SpeakerLayout s{f.nChannels, 0};
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
        s.mask = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).dwChannelMask;
    return s;
}

// The output's speakers; none when it has no mix format to give.
SpeakerLayout output_speakers(IAudioClient* render) {
    WAVEFORMATEX* raw = nullptr;
    const HRESULT hr = render->GetMixFormat(&raw);
    const std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> mix(raw);
    if (FAILED(hr) || !mix) return {};
    return speakers_of(*mix);
}

// The card's samples on the output's speakers.
WAVEFORMATEXTENSIBLE speaker_format(SampleKind kind, std::uint32_t rate, const SpeakerLayout& speakers) {
    WAVEFORMATEXTENSIBLE x{};
    const auto bytes = static_cast<WORD>(bytes_per_sample(kind));
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.nChannels = speakers.channels;
    x.Format.nSamplesPerSec = rate;
    x.Format.wBitsPerSample = static_cast<WORD>(8 * bytes);
    x.Format.nBlockAlign = static_cast<WORD>(speakers.channels * bytes);
    x.Format.nAvgBytesPerSec = rate * x.Format.nBlockAlign;
    x.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    x.Samples.wValidBitsPerSample = x.Format.wBitsPerSample;
    // Named in full, so that the engine places each channel where the mix
    // put it rather than guessing from the count.
    x.dwChannelMask = speakers.mask != 0 ? speakers.mask : standard_channel_mask(speakers.channels);
    x.SubFormat = kind == SampleKind::Float32 ? subtype_ieee_float : subtype_pcm;
    return x;
}

}  // namespace

MixFormat mix_format_of(const WAVEFORMATEX& f) {
    MixFormat m;
    m.format_tag = f.wFormatTag;
    m.bits_per_sample = f.wBitsPerSample;
    m.channels = f.nChannels;
    m.sample_rate = f.nSamplesPerSec;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
        m.float_subformat = IsEqualGUID(x.SubFormat, subtype_ieee_float) != 0;
    }
    return m;
}

StreamStatus AudioStream::open(const std::string& source_id, const std::optional<std::string>& output_id,
                               AudioEndpoint& output) {
    stop();
    const StreamStatus status = open_streams(source_id, output_id, output);
    if (status.failed)
        stop();
    else
        running_ = true;
    return status;
}

StreamStatus AudioStream::open_streams(const std::string& source_id, const std::optional<std::string>& output_id,
                                       AudioEndpoint& output) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    TM_RETURN_IF_FAILED_OR_NULL_AS(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                                    IID_PPV_ARGS(&enumerator)),
                                   enumerator, fail);
    ComPtr<IMMDevice> source;
    TM_RETURN_IF_FAILED_OR_NULL_AS(enumerator->GetDevice(to_wide(source_id).c_str(), &source), source, fail);

    // An output that has gone (unplugged, or a stale id in the settings)
    // falls back to the default rather than leaving the card silent.
    ComPtr<IMMDevice> sink;
    if (output_id && (FAILED(enumerator->GetDevice(to_wide(*output_id).c_str(), &sink)) || !sink)) sink.Reset();
    if (!sink)
        TM_RETURN_IF_FAILED_OR_NULL_AS(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &sink), sink, fail);
    output = AudioEndpoint{endpoint_id(sink.Get()).value_or(""), endpoint_friendly_name(sink.Get()).value_or("")};

    TM_RETURN_IF_FAILED_OR_NULL_AS(source->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                                    reinterpret_cast<void**>(capture_client_.ReleaseAndGetAddressOf())),
                                   capture_client_, fail);
    std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> mix;
    {
        WAVEFORMATEX* raw = nullptr;
        const HRESULT hr = capture_client_->GetMixFormat(&raw);
        mix.reset(raw);
        if (FAILED(hr) || !mix) return fail(FAILED(hr) ? hr : S_OK, "capture_client_->GetMixFormat");
    }
    const MixFormat format = mix_format_of(*mix);
    const auto kind = tallowmere::sample_kind(format);
    if (!kind) return fail(E_NOTIMPL, "the card's sample format");
    if (format.channels == 0 || format.sample_rate == 0) return fail(E_NOTIMPL, "the card's channels and rate");
    kind_ = *kind;
    channels_ = format.channels;
    sample_rate_ = format.sample_rate;

    event_ = make_auto_reset_event();
    if (!event_) return fail(HRESULT_FROM_WIN32(GetLastError()), "CreateEvent");

    TM_RETURN_IF_FAILED_AS(capture_client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                                       capture_buffer_duration, 0, mix.get(), nullptr),
                           fail);
    TM_RETURN_IF_FAILED_AS(capture_client_->SetEventHandle(event_.get()), fail);

    const SpeakerLayout card_speakers = speakers_of(*mix);
    StreamStatus rendered = open_render(sink.Get(), card_speakers);
    // A chosen output that is listed but cannot be opened (under Wine 8 an
    // unplugged one stays listed in the process: AUDCLNT_E_ENDPOINT_CREATE_FAILED)
    // falls back to the default too; the audio thread takes the chosen one
    // back once it opens again.
    if (rendered.failed && output_id) {
        ComPtr<IMMDevice> fallback;
        if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &fallback)) && fallback) {
            auto id = endpoint_id(fallback.Get()).value_or("");
            if (id != output.id) {
                render_client_.Reset();
                rendered = open_render(fallback.Get(), card_speakers);
                if (!rendered.failed)
                    output = AudioEndpoint{std::move(id), endpoint_friendly_name(fallback.Get()).value_or("")};
            }
        }
    }
    if (rendered.failed) return rendered;
    mix.reset();

    TM_RETURN_IF_FAILED_OR_NULL_AS(capture_client_->GetService(IID_PPV_ARGS(&capture_)), capture_, fail);
    TM_RETURN_IF_FAILED_OR_NULL_AS(render_client_->GetService(IID_PPV_ARGS(&render_)), render_, fail);
    UINT32 frames = 0;
    TM_RETURN_IF_FAILED_AS(render_client_->GetBufferSize(&frames), fail);
    buffer_frames_ = frames;
    capture_lost_frames_ = 0;
    discontinuities_ = 0;
    gain_.reset(sample_rate_);
    wrote_sound_ = false;
    fading_out_ = false;
    silent_tail_ = 0;
    next_position_.reset();

    // No silence ahead of the first packet: the pass-through fills the empty
    // buffer to its target with the first one.
    const double cap_ms = std::min<double>(render_fill_limit_ms, 1000.0 * buffer_frames_ / sample_rate_);
    // Every buffer of the pump sized now, for packets up to the capture
    // buffer's size (no packet is longer): nothing allocates while it runs.
    UINT32 capture_frames = 0;
    TM_RETURN_IF_FAILED_AS(capture_client_->GetBufferSize(&capture_frames), fail);
    pass_.emplace(channels_, sample_rate_,
                  level_target_ms(period_ms(capture_client_.Get()), period_ms(render_client_.Get()), cap_ms), cap_ms,
                  std::max<UINT32>(capture_frames, sample_rate_ / 100));
    in_floats_.reserve(std::size_t{pass_->max_packet_frames()} * channels_);
    out_frames_.reserve(pass_->max_out_frames() * channels_);
    mapped_.reserve(pass_->max_out_frames() * render_channels_);

    TM_RETURN_IF_FAILED_AS(capture_client_->Start(), fail);
    TM_RETURN_IF_FAILED_AS(render_client_->Start(), fail);
    return StreamStatus::success();
}

StreamStatus AudioStream::open_render(IMMDevice* sink, const SpeakerLayout& card_speakers) {
    TM_RETURN_IF_FAILED_OR_NULL_AS(sink->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                                  reinterpret_cast<void**>(render_client_.ReleaseAndGetAddressOf())),
                                   render_client_, fail);
    // The card's sample format and rate (the audio engine converts the rate
    // for the output) on the output's own speakers: the channel mix
    // (channel_map.h) decides what each of them plays. An output without a
    // mix format to read keeps the card's layout.
    SpeakerLayout speakers = output_speakers(render_client_.Get());
    if (speakers.channels == 0) speakers = card_speakers;
    render_channels_ = speakers.channels;
    mix_.configure(card_speakers, speakers, channel_choice_, sample_rate_);
    const WAVEFORMATEXTENSIBLE format = speaker_format(kind_, sample_rate_, speakers);
    TM_RETURN_IF_FAILED_AS(render_client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                                      AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                                          AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                                      render_buffer_duration, 0, &format.Format, nullptr),
                           fail);
    return StreamStatus::success();
}

bool render_endpoint_opens(const std::string& id) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator))) ||
        !enumerator)
        return false;
    ComPtr<IMMDevice> device;
    if (FAILED(enumerator->GetDevice(to_wide(id).c_str(), &device)) || !device) return false;
    DWORD state = 0;
    if (FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) return false;
    ComPtr<IAudioClient> client;
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(client.GetAddressOf()))) ||
        !client)
        return false;
    WAVEFORMATEX* raw = nullptr;
    const HRESULT hr = client->GetMixFormat(&raw);
    const std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> mix(raw);
    if (FAILED(hr) || !mix) return false;
    return SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, render_buffer_duration, 0, mix.get(), nullptr));
}

std::optional<std::string> default_render_endpoint_id() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator))) ||
        !enumerator)
        return std::nullopt;
    ComPtr<IMMDevice> device;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) || !device) return std::nullopt;
    return endpoint_id(device.Get());
}

StreamStatus AudioStream::pump(const std::atomic<float>& volume, const std::atomic<bool>& muted, double now_s) noexcept {
    if (!pass_) return fail(E_UNEXPECTED, "pump before open");
    // One event can stand for several packets: the event is auto-reset, and
    // while this thread was late (commands, scheduling) more packets may have
    // arrived. Draining until GetNextPacketSize says 0 keeps the small capture
    // buffer from overflowing.
    for (bool first = true;; first = false) {
        UINT32 next = 0;
        TM_RETURN_IF_FAILED_AS(capture_->GetNextPacketSize(&next), fail);
        if (next == 0) {
            if (first) {
                const StreamStatus alive = check();
                if (alive.failed) return alive;
            }
            break;
        }

        BYTE* in = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 position = 0;
        const HRESULT got = capture_->GetBuffer(&in, &frames, &flags, &position, nullptr);
        TM_RETURN_IF_FAILED_AS(got, fail);
        // Nothing was handed out, so there is nothing to release either.
        if (got == AUDCLNT_S_BUFFER_EMPTY) break;
        if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) ++discontinuities_;
        if (next_position_ && position > *next_position_) capture_lost_frames_ += position - *next_position_;
        next_position_ = position + frames;

        // A packet longer than the buffers were sized for at the open (the
        // capture buffer's size: none ever is) goes through in pieces.
        const UINT32 piece_max = std::max<UINT32>(1, pass_->max_packet_frames());
        const std::size_t frame_bytes = std::size_t{channels_} * bytes_per_sample(kind_);
        const bool silent = !in || (flags & AUDCLNT_BUFFERFLAGS_SILENT);
        StreamStatus written = StreamStatus::success();
        for (UINT32 done = 0; done < frames && !written.failed;) {
            const UINT32 piece = std::min(piece_max, frames - done);
            const float* source = nullptr;
            if (!silent) {
                const std::size_t samples = std::size_t{piece} * channels_;
                const BYTE* from = in + std::size_t{done} * frame_bytes;
                in_floats_.resize(samples);  // within the capacity reserved at the open
                if (kind_ == SampleKind::Float32)
                    std::memcpy(in_floats_.data(), from, samples * sizeof(float));
                else
                    int16_to_float(from, in_floats_.data(), samples);
                source = in_floats_.data();
            }
            written = write(source, piece, volume, muted, now_s);
            done += piece;
        }
        TM_RETURN_IF_FAILED_AS(capture_->ReleaseBuffer(frames), fail);
        if (written.failed) return written;
    }
    return StreamStatus::success();
}

StreamStatus AudioStream::write(const float* source, UINT32 frames, const std::atomic<float>& volume,
                                const std::atomic<bool>& muted, double now_s) noexcept {
    // Read back right before the write: the level the packet meets.
    UINT32 buffered = 0;
    TM_RETURN_IF_FAILED_AS(render_client_->GetCurrentPadding(&buffered), fail);
    pass_->process(source, frames, buffered, now_s, out_frames_);

    auto out_count = static_cast<UINT32>(out_frames_.size() / channels_);
    if (out_count == 0) return StreamStatus::success();
    // The silence of a refill leads the frames; the gain ramps over the
    // sound after it, and sound that follows a dry buffer fades in.
    std::uint32_t lead = pass_->last_refill_frames();
    if (lead > 0 && wrote_sound_) gain_.silence();
    // The cap (PassThrough) keeps the level at the cap plus this packet,
    // which a render buffer of 100 ms holds; should one still not have
    // room (a packet far larger than a period), its oldest frames are
    // dropped and counted like those at the cap: the stream goes on.
    const UINT32 room = buffer_frames_ - std::min(buffered, buffer_frames_);
    UINT32 skip = 0;
    if (out_count > room) {
        skip = out_count - room;
        out_count = room;
        lead = lead > skip ? lead - skip : 0;
        pass_->trimmed(skip);  // which also takes the silence off its count
        if (out_count == 0) return StreamStatus::success();
    }
    const float* frames_in = out_frames_.data() + std::size_t{skip} * channels_;
    float* speakers = out_frames_.data() + std::size_t{skip} * channels_;
    if (!mix_.plain_copy()) {
        mapped_.resize(std::size_t{out_count} * render_channels_);
        mix_.mix(frames_in, mapped_.data(), out_count);
        speakers = mapped_.data();
    }
    // Independent single values: no ordering with anything else needed.
    gain_.set_target(
        fading_out_ ? 0.0f : gain_for(volume.load(std::memory_order_relaxed), muted.load(std::memory_order_relaxed)));
    const std::uint32_t ramp_left = gain_.frames_left();
    gain_.apply(speakers + std::size_t{lead} * render_channels_, out_count - lead, render_channels_);
    if (out_count > lead) wrote_sound_ = true;
    // Fading out: the frames after the ramp reached 0 are silence, and
    // the buffer need not be played out past them.
    if (fading_out_ && gain_.settled()) silent_tail_ += out_count - lead - std::min(ramp_left, out_count - lead);
    BYTE* out = nullptr;
    TM_RETURN_IF_FAILED_OR_NULL_AS(render_->GetBuffer(out_count, &out), out, fail);
    const std::size_t samples = std::size_t{out_count} * render_channels_;
    if (kind_ == SampleKind::Float32)
        std::memcpy(out, speakers, samples * sizeof(float));
    else
        float_to_int16(speakers, out, samples);
    TM_RETURN_IF_FAILED_AS(render_->ReleaseBuffer(out_count, 0), fail);
    return StreamStatus::success();
}

StreamStatus AudioStream::sample_level(double now_s) noexcept {
    if (!pass_) return StreamStatus::success();
    UINT32 buffered = 0;
    TM_RETURN_IF_FAILED_AS(render_client_->GetCurrentPadding(&buffered), fail);
    pass_->sample(buffered, now_s);
    return StreamStatus::success();
}

// Under Wine 8 a capture stream whose PulseAudio source has gone keeps
// signalling its event and GetNextPacketSize keeps answering S_OK with no
// packet; only calls such as GetCurrentPadding report
// AUDCLNT_E_DEVICE_INVALIDATED. Asking it when a wait brought nothing costs
// one call on a healthy stream and turns a vanished card into a failure
// instead of endless silence.
StreamStatus AudioStream::check() noexcept {
    UINT32 queued = 0;
    TM_RETURN_IF_FAILED_AS(capture_client_->GetCurrentPadding(&queued), fail);
    return StreamStatus::success();
}

void AudioStream::finish() noexcept {
    if (!running_ || !pass_) return stop();
    using Clock = std::chrono::steady_clock;
    const auto now = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); };
    const double deadline = now() + fade_out_limit_s;
    fading_out_ = true;
    silent_tail_ = 0;
    // Volume and mute no longer count: the pump ramps to 0.
    const std::atomic<float> volume{0.0f};
    const std::atomic<bool> muted{true};
    bool ok = true;
    while (ok && !(gain_.settled() && gain_.current() == 0.0f) && now() < deadline) {
        if (WaitForSingleObject(event_.get(), 20) == WAIT_OBJECT_0) ok = !pump(volume, muted, now()).failed;
    }
    // The faded sound still waits in the render buffer ahead of the silence.
    while (ok && gain_.current() == 0.0f && now() < deadline) {
        UINT32 padding = 0;
        if (FAILED(render_client_->GetCurrentPadding(&padding)) || padding <= silent_tail_) break;
        Sleep(1);
    }
    stop();
}

void AudioStream::stop() noexcept {
    running_ = false;
    if (capture_client_) capture_client_->Stop();
    if (render_client_) render_client_->Stop();
    capture_.Reset();
    render_.Reset();
    capture_client_.Reset();
    render_client_.Reset();
    pass_.reset();
    // Closed only once the client that signals it is gone, so that the
    // handle value cannot be reused and signalled under another object.
    event_.reset();
}

}  // namespace tallowmere
