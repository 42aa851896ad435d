// The endpoint listing and the audio thread against Wine's WASAPI on the
// rig's private PulseAudio (tools/rig/pulse.sh): its null sinks and sources
// are the endpoints, their descriptions the friendly names.
#include <windows.h>

#include <gtest/gtest.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "audio/win/audio_stream.h"
#include "audio/win/audio_thread.h"
#include "audio/win/endpoints.h"

// Counting replacements of the global allocation functions, for the pump's
// "nothing allocated after the open": only what the test thread allocates
// while `counting` is set is counted (Wine's own code does not come here).
namespace {
thread_local bool counting = false;
std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

constexpr const char* card_source = "Digital Audio Interface (Cam Link 4K)";
constexpr const char* microphone = "Mikrofon (Realtek Audio)";

class ComApartment {
public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT hr_;
};

bool env_set(const char* name) {
    char buf[8];
    return GetEnvironmentVariableA(name, buf, sizeof buf) > 0;
}

bool rig_has_pulse() { return env_set("PULSE_SERVER"); }

// Inside the rig (wine-exec.sh hands its TM_RIG on) and in CI the private
// PulseAudio is part of the set-up: without it these tests must fail, not
// skip. Run by hand outside the rig they may skip.
bool pulse_required() {
    char ci[16] = {};
    const DWORD n = GetEnvironmentVariableA("CI", ci, sizeof ci);
    const bool in_ci = n > 0 && n < sizeof ci && std::string(ci) != "false" && std::string(ci) != "0";
    return in_ci || env_set("TM_RIG");
}

std::optional<AudioEndpoint> find_named(const std::vector<AudioEndpoint>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const AudioEndpoint& e) { return e.name == name; });
    if (it == list.end()) return std::nullopt;
    return *it;
}

std::string default_render_id() {
    Microsoft::WRL::ComPtr<IMMDeviceEnumerator> e;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&e)))) return {};
    Microsoft::WRL::ComPtr<IMMDevice> d;
    if (FAILED(e->GetDefaultAudioEndpoint(eRender, eConsole, &d))) return {};
    return endpoint_id(d.Get()).value_or("");
}

struct Published {
    AudioState state;
    std::optional<AudioEndpoint> source, output;
};

Published published(AudioShared& s) {
    std::lock_guard lock(s.lock);
    return {s.state, s.source, s.output};
}

// Polls the record until `ok` holds or 5 s have passed; gives the last copy.
Published wait_for(AudioShared& s, const std::function<bool(const Published&)>& ok) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    Published p = published(s);
    while (!ok(p) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        p = published(s);
    }
    return p;
}

bool in_state(const Published& p, AudioState::Kind k) { return p.state.kind == k; }

class AudioRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rig_has_pulse()) {
            if (pulse_required())
                FAIL() << "PULSE_SERVER is not set: the rig's private PulseAudio did not start (tools/rig/pulse.sh)";
            GTEST_SKIP() << "no private PulseAudio: not in the rig";
        }
        capture_ = list_audio_endpoints(AudioDirection::Capture);
        render_ = list_audio_endpoints(AudioDirection::Render);
    }
    ComApartment com_;
    std::vector<AudioEndpoint> capture_, render_;
};

TEST_F(AudioRig, ListsEndpointsWithTheirDescriptionsAsNames) {
    for (const char* name : {card_source, microphone})
        EXPECT_TRUE(find_named(capture_, name)) << "capture endpoint " << name;
    for (const char* name : {"Lautsprecher", "Kopfhörer"})  // UTF-8 survives the UTF-16 round trip
        EXPECT_TRUE(find_named(render_, name)) << "render endpoint " << name;
    EXPECT_FALSE(find_named(render_, card_source));
    EXPECT_FALSE(find_named(capture_, "Lautsprecher"));

    std::vector<std::string> ids;
    for (const auto* list : {&capture_, &render_})
        for (const auto& e : *list) {
            EXPECT_FALSE(e.id.empty()) << e.name;
            ids.push_back(e.id);
        }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "endpoint ids are unique";
}

TEST_F(AudioRig, StreamOpensInTheCardsMixFormat) {
    auto card = find_named(capture_, card_source);
    ASSERT_TRUE(card);
    AudioStream stream;
    AudioEndpoint output;
    const StreamStatus st = stream.open(card->id, std::nullopt, output);
    ASSERT_FALSE(st.failed) << std::hex << st.hr;
    EXPECT_TRUE(stream.running());
    EXPECT_EQ(stream.sample_rate(), 48000u);
    EXPECT_EQ(stream.channels(), 2u);
    EXPECT_EQ(stream.render_channels(), 2u) << "a stereo card on a stereo output keeps its layout";
    EXPECT_EQ(stream.sample_kind(), SampleKind::Float32);
    EXPECT_GE(stream.buffer_frames(), fill_target_frames(48000));
    EXPECT_EQ(output.id, default_render_id());
    std::atomic<float> volume{1.0f};
    std::atomic<bool> muted{false};
    EXPECT_FALSE(stream.pump(volume, muted, 0.0).failed);
    EXPECT_FALSE(stream.sample_level(0.002).failed);
    // The level is steered to both periods and a margin, under the cap
    // (winepulse's periods are 10 ms: 22 ms).
    ASSERT_NE(stream.pass_through(), nullptr);
    EXPECT_DOUBLE_EQ(stream.pass_through()->control().target_ms(), 22.0);
    stream.stop();
    EXPECT_FALSE(stream.running());

    // An id that is not an endpoint fails without leaving anything open.
    const StreamStatus bad = stream.open("{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}", std::nullopt, output);
    EXPECT_TRUE(bad.failed);
    EXPECT_TRUE(FAILED(bad.hr));
    EXPECT_EQ(bad.step, "enumerator->GetDevice");  // what the line on standard error names
    EXPECT_FALSE(stream.running());
}

TEST_F(AudioRig, ThreadFollowsSourceAndOutputCommands) {
    auto card = find_named(capture_, card_source);
    auto mic = find_named(capture_, microphone);
    auto phones = find_named(render_, "Kopfhörer");
    ASSERT_TRUE(card && mic && phones);
    const std::string default_output = default_render_id();

    auto shared = std::make_shared<AudioShared>(1.0f, false);
    auto audio = start_audio(shared, std::nullopt, AudioSourceChoice{});
    ASSERT_TRUE(audio);

    // No card name yet: nothing matches, so the microphone is not played
    // through the speakers while the capture device is still opening.
    Published p = wait_for(*shared, [](auto& x) { return !in_state(x, AudioState::Kind::Starting); });
    EXPECT_EQ(audio_state_name(p.state), "NoMatch");
    EXPECT_FALSE(p.source);

    using K = AudioSourceChoice::Kind;
    auto set_source = [&](std::string name, AudioSourceChoice c) {
        AudioCommand cmd;
        cmd.kind = AudioCommand::Kind::SetSource;
        cmd.card_name = std::move(name);
        cmd.source = std::move(c);
        audio->send(std::move(cmd));
    };
    auto set_output = [&](std::optional<std::string> id) {
        AudioCommand cmd;
        cmd.kind = AudioCommand::Kind::SetOutput;
        cmd.output = std::move(id);
        audio->send(std::move(cmd));
    };

    set_source("Cam Link 4K", {K::Auto, ""});
    p = wait_for(*shared, [](auto& x) { return in_state(x, AudioState::Kind::Running); });
    ASSERT_EQ(audio_state_name(p.state), "Running");
    EXPECT_EQ(p.source, card);
    ASSERT_TRUE(p.output);
    EXPECT_EQ(p.output->id, default_output);

    set_output(phones->id);
    p = wait_for(*shared, [&](auto& x) { return in_state(x, AudioState::Kind::Running) && x.output == phones; });
    EXPECT_EQ(p.output, phones);

    // A vanished output id falls back to the Windows default.
    set_output("{0.0.0.00000000}.{00000000-0000-0000-0000-00000000dead}");
    p = wait_for(*shared, [&](auto& x) {
        return in_state(x, AudioState::Kind::Running) && x.output && x.output->id == default_output;
    });
    ASSERT_TRUE(p.output);
    EXPECT_EQ(p.output->id, default_output);

    set_source("Cam Link 4K", {K::Off, ""});
    p = wait_for(*shared, [](auto& x) { return in_state(x, AudioState::Kind::Off); });
    EXPECT_EQ(audio_state_name(p.state), "Off");
    EXPECT_FALSE(p.source);

    set_source("Cam Link 4K", {K::Id, mic->id});
    p = wait_for(*shared, [](auto& x) { return in_state(x, AudioState::Kind::Running); });
    EXPECT_EQ(audio_state_name(p.state), "Running");
    EXPECT_EQ(p.source, mic);

    // Each of these follows a running stream, so the NoMatch seen is the new
    // command's doing.
    set_source("Cam Link 4K", {K::Id, "{0.0.1.00000000}.{gone}"});
    p = wait_for(*shared, [](auto& x) { return in_state(x, AudioState::Kind::NoMatch); });
    EXPECT_EQ(audio_state_name(p.state), "NoMatch");
    EXPECT_FALSE(p.source);

    set_source("Cam Link 4K", {K::Id, mic->id});
    p = wait_for(*shared, [](auto& x) { return in_state(x, AudioState::Kind::Running); });
    ASSERT_EQ(audio_state_name(p.state), "Running");

    set_source("Elgato Game Capture HD60 S", {K::Auto, ""});  // a card whose sound is not there
    p = wait_for(*shared, [](auto& x) { return in_state(x, AudioState::Kind::NoMatch); });
    EXPECT_EQ(audio_state_name(p.state), "NoMatch");
    EXPECT_FALSE(p.source);

    audio->stop();
}

// Once open, the pump allocates nothing, whatever the layouts: an eight-
// channel card folded onto 5.1 (the mix and the limiter), and the plain
// stereo copy. The rig's card sources deliver silence when nothing feeds
// them, which goes the whole way through the pump all the same.
TEST_F(AudioRig, ThePumpAllocatesNothingAfterTheOpen) {
    struct Case {
        const char* card;
        const char* output;
    };
    const Case cases[] = {{"Digital Audio Interface (Octo Card)", "Lautsprecher 5.1"}, {card_source, "Lautsprecher"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.card << " on " << c.output);
        auto card = find_named(capture_, c.card);
        auto out = find_named(render_, c.output);
        ASSERT_TRUE(card && out);
        AudioStream stream;
        AudioEndpoint used;
        const StreamStatus st = stream.open(card->id, out->id, used);
        ASSERT_FALSE(st.failed) << std::hex << st.hr;
        ASSERT_EQ(used, out);
        std::atomic<float> volume{0.5f};
        std::atomic<bool> muted{false};
        int packets = 0;
        allocations = 0;
        counting = true;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < 3s) {
            const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (WaitForSingleObject(stream.event(), 2) == WAIT_OBJECT_0) {
                ++packets;
                if (stream.pump(volume, muted, now).failed) break;
            } else if (stream.sample_level(now).failed) {
                break;
            }
            volume.store(packets % 20 < 10 ? 0.5f : 0.8f);  // the gain ramps now and then
        }
        counting = false;
        EXPECT_GT(packets, 100);
        EXPECT_TRUE(stream.running());
        EXPECT_EQ(allocations, 0u) << packets << " packets";
        stream.stop();
    }
}

// Wine sends no endpoint notifications for PulseAudio's devices
// (docs/wine-notes.md), so the rule is driven through the thread's own
// notification client, called as Windows' enumerator would call it: a new
// default output for the console role takes the sound while it plays on the
// default, and a chosen output keeps it.
TEST_F(AudioRig, ThreadFollowsTheEndpointNotifications) {
    auto phones = find_named(render_, "Kopfhörer");
    auto speakers = find_named(render_, "Lautsprecher");
    ASSERT_TRUE(phones && speakers);
    auto shared = std::make_shared<AudioShared>(1.0f, false);
    auto audio = start_audio(shared, std::nullopt, AudioSourceChoice{});
    ASSERT_TRUE(audio);
    IMMNotificationClient* notify = audio->endpoint_notifications();
    ASSERT_NE(notify, nullptr);
    AudioCommand cmd;
    cmd.kind = AudioCommand::Kind::SetSource;
    cmd.card_name = "Cam Link 4K";
    audio->send(cmd);
    const std::string default_output = default_render_id();
    auto on = [&](const std::optional<AudioEndpoint>& e) {
        return wait_for(*shared, [&](auto& x) { return in_state(x, AudioState::Kind::Running) && x.output == e; }).output;
    };
    Published p = wait_for(*shared, [](auto& x) { return in_state(x, AudioState::Kind::Running); });
    ASSERT_EQ(audio_state_name(p.state), "Running");
    ASSERT_TRUE(p.output);
    EXPECT_EQ(p.output->id, default_output);

    const std::wstring phones_id(phones->id.begin(), phones->id.end());  // ids are ASCII
    const std::wstring speakers_id(speakers->id.begin(), speakers->id.end());
    // Another role's or the capture side's default moves nothing; the
    // console role's does, in the order told.
    notify->OnDefaultDeviceChanged(eRender, eCommunications, speakers_id.c_str());
    notify->OnDefaultDeviceChanged(eCapture, eConsole, speakers_id.c_str());
    notify->OnDefaultDeviceChanged(eRender, eConsole, phones_id.c_str());
    EXPECT_EQ(on(phones), phones) << "the new default output takes the sound";
    notify->OnDefaultDeviceChanged(eRender, eConsole, speakers_id.c_str());
    EXPECT_EQ(on(speakers), speakers);

    // A chosen output stays chosen whatever the default does.
    AudioCommand out;
    out.kind = AudioCommand::Kind::SetOutput;
    out.output = phones->id;
    audio->send(out);
    ASSERT_EQ(on(phones), phones);
    notify->OnDefaultDeviceChanged(eRender, eConsole, speakers_id.c_str());
    notify->OnDeviceAdded(speakers_id.c_str());
    std::this_thread::sleep_for(500ms);  // ten passes of the loop, at least
    EXPECT_EQ(published(*shared).output, phones);
    // Back on the default: the one last told.
    out.output.reset();
    audio->send(out);
    EXPECT_EQ(on(speakers), speakers);
    audio->stop();
}

// The figures the info panel shows come from the thread through AudioShared:
// none before a stream has had a packet, then the level steered to its
// target (22 ms on winepulse's 10 ms periods). The rig's microphone is a
// null source, which delivers silence at its own pace: packets without a
// test signal.
TEST_F(AudioRig, ThreadPublishesTheLevelFiguresOfItsStream) {
    auto mic = find_named(capture_, microphone);
    ASSERT_TRUE(mic);
    auto shared = std::make_shared<AudioShared>(1.0f, false);
    auto audio = start_audio(shared, std::nullopt, AudioSourceChoice{});
    ASSERT_TRUE(audio);
    wait_for(*shared, [](auto& x) { return !in_state(x, AudioState::Kind::Starting); });
    EXPECT_FALSE(shared->levels_now()) << "figures without a stream";

    AudioCommand cmd;
    cmd.kind = AudioCommand::Kind::SetSource;
    cmd.card_name = "Cam Link 4K";
    cmd.source = AudioSourceChoice{AudioSourceChoice::Kind::Id, mic->id};
    audio->send(std::move(cmd));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::optional<AudioLevels> levels;
    while (!levels && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        levels = shared->levels_now();
    }
    const std::string state = audio_state_name(published(*shared).state);
    audio->stop();
    ASSERT_TRUE(levels) << state;
    EXPECT_FLOAT_EQ(levels->target_ms, 22.0f);
    EXPECT_GE(levels->buffer_ms, 0.0f);
    EXPECT_LE(levels->buffer_ms, static_cast<float>(render_fill_limit_ms));
    EXPECT_LE(std::abs(levels->correction_ppm), 2000.0f);
}

// A handle that goes without stop() (a failed check returning early) closes
// the thread's channel before it joins: the thread ends instead of the
// destructor waiting for it for ever.
TEST_F(AudioRig, AHandleThatGoesWithoutStopEndsItsThread) {
    auto shared = std::make_shared<AudioShared>(1.0f, false);
    {
        auto audio = start_audio(shared, std::nullopt, AudioSourceChoice{});
        ASSERT_TRUE(audio);
        wait_for(*shared, [](auto& x) { return !in_state(x, AudioState::Kind::Starting); });
    }
    SUCCEED() << "the handle's destructor came back";
}

}  // namespace
}  // namespace tallowmere
