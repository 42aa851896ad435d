// The capture thread against the virtual capture card (tests/fakes/mf) and
// the fake Magewell library (tests/fakes/magewell), through Wine's real
// source reader: device appearing, busy, failing and vanishing, commands,
// Magewell signal changes. States are polled with deadlines; the deadlines
// are generous bounds, not measurements.
//
// Thread: the test thread starts and stops the capture thread and reads the
// shared record as the window thread and the renderer would.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/choices.h"
#include "capture/capture_state.h"
#include "capture/copy_planes.h"
#include "capture/media_type.h"
#include "capture/win/capture_thread.h"
#include "win/capture/win_test_support.h"
#include "win/handle_copy.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using K = CaptureState::Kind;

// For failure messages: the state's number, -1 for none.
int state_number(std::optional<SignalState> s) { return s ? static_cast<int>(*s) : -1; }

// Links as Media Foundation spells them; the Magewell one carries the USB
// vendor id 2935.
const std::string kElgato =
    "\\\\?\\usb#vid_0fd9&pid_0082&mi_00#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
const std::string kStick = "\\\\?\\usb#vid_534d&pid_2109&mi_00#8&1&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
const std::string kMagewell =
    "\\\\?\\usb#vid_2935&pid_0007&mi_00#7&1f2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
const std::string kMagewellChannel =
    "\\\\?\\usb#vid_2935&pid_0007&mi_00#7&1f2a&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

// The card's file takes links as they are (no escapes inside quotes).
std::string device_line(const std::string& name, const std::string& link, const std::string& options = "") {
    return "device \"" + name + "\" \"" + link + "\" " + options + "\n";
}

// The frame number the test picture carries in its bottom row of 16 cells
// (white = bit set, most significant first), read from the luma.
int frame_number(const Frame& f) {
    const std::uint32_t w = f.width, h = f.height;
    const std::uint32_t counter_start = 2 * h / 3 + (h - 2 * h / 3) / 2;
    const std::uint32_t y = (counter_start + h) / 2;
    int n = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint32_t x = (i * w / 16 + (i + 1) * w / 16) / 2;
        std::uint8_t luma = 0;
        switch (f.format) {
        case PixelFormat::Nv12: luma = f.pixels[std::size_t{y} * w + x]; break;
        case PixelFormat::Yuy2: luma = f.pixels[std::size_t{y} * 4 * ((w + 1) / 2) + 2 * x]; break;
        default: return -1;
        }
        n = n * 2 + (luma > 128 ? 1 : 0);
    }
    return n;
}

class CaptureThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        card_ = dir_.path() + L"card.txt";
        magewell_ = dir_.path() + L"magewell.txt";
        env_.set(L"TM_VIRTUAL_CARD", card_);
        env_.set(L"TM_FAKE_MAGEWELL", magewell_);
        write_card("");
        write_magewell("");
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        shared_ = std::make_shared<CaptureShared>(test::handle_copy(event_));
    }
    void TearDown() override {
        if (handle_) handle_->stop();
        shared_.reset();
        CloseHandle(event_);
    }

    void start(std::optional<std::string> pinned = std::nullopt, ModeMap modes = {}, CaptureTiming timing = {}) {
        handle_ = start_capture(shared_, std::move(pinned), std::move(modes), 60.0, timing);
        ASSERT_TRUE(handle_);
    }

    // Replaced in one step, so that no reader sees half a file. A streaming
    // source of the card reads its file every 200 ms, and a replacing rename
    // is refused (ERROR_ACCESS_DENIED) while a reader has the file open:
    // then again a moment later.
    void replace(const std::wstring& path, const std::string& text) {
        const std::wstring tmp = path + L".new";
        ASSERT_TRUE(test::write_text(tmp, text));
        BOOL moved = FALSE;
        for (int i = 0; i < 100 && !moved; ++i) {
            moved = MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
            if (!moved && GetLastError() != ERROR_ACCESS_DENIED) break;
            if (!moved) Sleep(10);
        }
        ASSERT_TRUE(moved) << GetLastError();
    }
    void write_card(const std::string& text) { replace(card_, text); }
    void write_magewell(const std::string& text) { replace(magewell_, text); }

    CaptureStatus status() { return shared_->copy_status(); }

    // Polls the status until `pred` holds; false at the deadline.
    bool wait_until(const std::function<bool(const CaptureStatus&)>& pred, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        do {
            if (pred(status())) return true;
            Sleep(5);
        } while (Clock::now() < deadline);
        return pred(status());
    }
    bool wait_state(K kind, std::chrono::milliseconds timeout) {
        return wait_until([kind](const CaptureStatus& s) { return s.state.kind == kind; }, timeout);
    }
    bool wait_device(K kind, const std::string& link, std::chrono::milliseconds timeout) {
        return wait_until(
            [&](const CaptureStatus& s) { return s.state.kind == kind && s.device && s.device->second == link; },
            timeout);
    }

    // The next frame to arrive (the newest when several came), its vector
    // given back when the caller is done with it.
    std::optional<Frame> next_frame(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        shared_->frames.take();  // an older one
        while (Clock::now() < deadline) {
            WaitForSingleObject(event_, 50);
            if (auto f = shared_->frames.take()) return f;
        }
        return std::nullopt;
    }
    // A frame whose picture counter satisfies `pred`.
    std::optional<Frame> frame_where(const std::function<bool(const Frame&)>& pred, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            std::optional<Frame> f = next_frame(100ms);
            if (f && pred(*f)) return f;
            if (f) shared_->frames.give_back(std::move(f->pixels));
        }
        return std::nullopt;
    }

    test::TempDir dir_;
    test::EnvScope env_;
    std::wstring card_, magewell_;
    HANDLE event_ = nullptr;
    std::shared_ptr<CaptureShared> shared_;
    std::optional<CaptureHandle> handle_;
};

TEST_F(CaptureThreadTest, FindsACardThatAppearsAndDeliversItsFrames) {
    EXPECT_EQ(status().state.kind, K::Starting);  // as the record is created
    start();
    ASSERT_TRUE(wait_state(K::NoDevice, 1500ms)) << to_diag(status().state);
    EXPECT_FALSE(status().device);

    write_card(device_line("Game Capture HD60 X", kElgato) + "type NV12 1280x720 60/1\n" + "type YUY2 640x480 30/1\n");
    // Devices are listed again every 2 s while none runs.
    ASSERT_TRUE(wait_state(K::Running, 3500ms)) << to_diag(status().state);

    const std::optional<Frame> f = next_frame(2000ms);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->format, PixelFormat::Nv12);
    EXPECT_EQ(f->width, 1280u);
    EXPECT_EQ(f->height, 720u);
    ASSERT_EQ(f->pixels.size(), packed_size(SubtypeClass::Nv12, 1280, 720));
    EXPECT_EQ(f->pixels[std::size_t{240} * 1280 + 80], 180);  // first bar: 75 % white
    EXPECT_EQ(f->colour.matrix, Matrix::Bt709);
    EXPECT_GT(f->arrival, 0);

    const CaptureStatus s = status();
    ASSERT_TRUE(s.device);
    EXPECT_EQ(s.device->first, "Game Capture HD60 X");
    EXPECT_EQ(s.device->second, kElgato);
    ASSERT_EQ(s.modes.size(), 2u);
    ASSERT_TRUE(s.chosen);
    EXPECT_EQ(s.chosen->width, 1280u);  // 60 fps before 30
    EXPECT_FALSE(s.converted);
    EXPECT_TRUE(s.colour);
    EXPECT_EQ(s.signal_state, std::nullopt);  // not a Magewell card

    // The callback measures the rate once a second.
    ASSERT_TRUE(wait_until([](const CaptureStatus& st) { return st.measured_rate > 0; }, 2500ms));
    EXPECT_GT(status().measured_rate, 20.0);
    EXPECT_LT(status().measured_rate, 70.0);
}

TEST_F(CaptureThreadTest, BusyCardIsRetriedUntilItIsFree) {
    write_card(device_line("Game Capture HD60 X", kElgato, "open=0x80070020") + "type NV12 640x360 60/1\n");
    start();
    ASSERT_TRUE(wait_device(K::Busy, kElgato, 1500ms)) << to_diag(status().state);
    write_card(device_line("Game Capture HD60 X", kElgato) + "type NV12 640x360 60/1\n");
    ASSERT_TRUE(wait_state(K::Running, 3500ms)) << to_diag(status().state);
    EXPECT_TRUE(next_frame(2000ms));
}

TEST_F(CaptureThreadTest, OpenFailuresBecomeStates) {
    struct Case {
        std::string card;
        CaptureState expected;
    };
    const Case cases[] = {
        {device_line("Game Capture HD60 X", kElgato, "open=0x80004005") + "type NV12 640x360 60/1\n",
         CaptureState::failed("0x80004005")},
        {device_line("Game Capture HD60 X", kElgato, "open=0x80070005"), CaptureState{K::Busy, {}}},
        // Wine's reader converts nothing, so an MJPEG-only card cannot be used.
        {device_line("USB Video", kStick) + "type MJPG 1920x1080 30/1\n", CaptureState::failed("MJPEG")},
        {device_line("USB Video", kStick) + "type NV12 - 30/1\n", CaptureState::failed("kein Format")},
    };
    for (const Case& c : cases) {
        shared_ = std::make_shared<CaptureShared>(test::handle_copy(event_));
        write_card(c.card);
        start();
        EXPECT_TRUE(wait_until([&](const CaptureStatus& s) { return s.state == c.expected; }, 2000ms))
            << to_diag(status().state) << " instead of " << to_diag(c.expected);
        EXPECT_TRUE(status().device);
        handle_->stop();
        handle_.reset();
    }
}

// A card that ends its stream (unplugged) is closed; the next attempt, 500
// ms later, finds what is left.
TEST_F(CaptureThreadTest, UnpluggedCardIsClosed) {
    struct Case {
        bool second_device;
        K after;
        std::string link_after;
    };
    const Case cases[] = {{false, K::NoDevice, ""}, {true, K::Running, kStick}};
    for (const Case& c : cases) {
        std::string card = device_line("Game Capture HD60 X", kElgato, "frames=20 unplug") + "type NV12 640x360 60/1\n";
        if (c.second_device) card += device_line("USB Video", kStick) + "type YUY2 320x240 30/1\n";
        shared_ = std::make_shared<CaptureShared>(test::handle_copy(event_));
        write_card(card + "# " + std::to_string(c.second_device) + "\n");  // a new text replugs
        start();
        ASSERT_TRUE(wait_device(K::Running, kElgato, 2000ms)) << to_diag(status().state);
        if (c.after == K::NoDevice) {
            ASSERT_TRUE(wait_state(K::NoDevice, 3000ms)) << to_diag(status().state);
            EXPECT_FALSE(status().device);
        } else {
            ASSERT_TRUE(wait_device(K::Running, c.link_after, 3000ms)) << to_diag(status().state);
            const std::optional<Frame> f = next_frame(2000ms);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->format, PixelFormat::Yuy2);
        }
        handle_->stop();
        handle_.reset();
    }
}

// A pinned device that cannot be opened keeps the thread idle between
// attempts; a new pin is tried at once, not when the interval is up. The
// interval is made ten minutes, so that only an attempt at once can open the
// new pin within the deadlines, however slow the machine.
TEST_F(CaptureThreadTest, SetDeviceWhileIdleAttemptsAtOnce) {
    write_card(device_line("Game Capture HD60 X", kElgato, "open=0x80070020") + "type NV12 640x360 60/1\n" +
               device_line("USB Video", kStick) + "type NV12 320x240 30/1\n");
    start(std::nullopt, {}, CaptureTiming{std::chrono::minutes(10)});
    ASSERT_TRUE(wait_device(K::Busy, kElgato, 30s)) << to_diag(status().state);
    handle_->send(CaptureCommand{CaptureCommand::Kind::SetDevice, kStick, std::nullopt});
    ASSERT_TRUE(wait_device(K::Running, kStick, 60s)) << to_diag(status().state);

    // Back to the automatic choice: the busy card again.
    handle_->send(CaptureCommand{CaptureCommand::Kind::SetDevice, std::nullopt, std::nullopt});
    ASSERT_TRUE(wait_device(K::Busy, kElgato, 60s)) << to_diag(status().state);
}

// A pinned mode is used at the next open; a mode set for another device
// still reopens the running one (a fresh source starts counting at 0).
TEST_F(CaptureThreadTest, SetModeReopens) {
    write_card(device_line("Game Capture HD60 X", kElgato) + "type NV12 640x360 60/1\n" + "type YUY2 320x240 30/1\n");
    start();
    ASSERT_TRUE(wait_state(K::Running, 2000ms));
    ASSERT_TRUE(frame_where([](const Frame& f) { return frame_number(f) >= 40; }, 3000ms));

    handle_->send(CaptureCommand{CaptureCommand::Kind::SetMode, kStick, ModeChoice{1920, 1080, 60.0, "NV12"}});
    const std::optional<Frame> fresh = frame_where([](const Frame& f) { return frame_number(f) < 20; }, 2000ms);
    ASSERT_TRUE(fresh) << "the running device was not reopened";
    EXPECT_EQ(fresh->width, 640u);
    {
        std::lock_guard g(shared_->map_lock);
        EXPECT_EQ(shared_->modes.count(profile_key(kStick)), 1u);
    }

    handle_->send(CaptureCommand{CaptureCommand::Kind::SetMode, kElgato, ModeChoice{320, 240, 30.0, "YUY2"}});
    const std::optional<Frame> yuy2 = frame_where([](const Frame& f) { return f.format == PixelFormat::Yuy2; }, 2500ms);
    ASSERT_TRUE(yuy2);
    EXPECT_EQ(yuy2->width, 320u);
    ASSERT_TRUE(status().chosen);
    EXPECT_EQ(status().chosen->width, 320u);

    // Back to automatic: the ranking's 640x360 at 60 fps.
    handle_->send(CaptureCommand{CaptureCommand::Kind::SetMode, kElgato, std::nullopt});
    ASSERT_TRUE(frame_where([](const Frame& f) { return f.format == PixelFormat::Nv12; }, 2500ms));
    std::lock_guard g(shared_->map_lock);
    EXPECT_EQ(shared_->modes.count(profile_key(kElgato)), 0u);
}

// Closing while frames flow, over and over: each close happens with a
// flush and deliveries under way on the reader's own threads, which is when
// releasing the reader at the wrong moment deadlocks Wine's reader.
TEST_F(CaptureThreadTest, ReopeningWhileStreamingNeverHangs) {
    write_card(device_line("Game Capture HD60 X", kElgato) + "type NV12 320x240 60/1\n");
    start();
    ASSERT_TRUE(wait_state(K::Running, 2000ms));
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(next_frame(2000ms)) << "round " << i;
        handle_->send(CaptureCommand{CaptureCommand::Kind::SetMode, kStick,
                                     i % 2 ? std::optional<ModeChoice>() : ModeChoice{1, 1, 1.0, "NV12"}});
        Sleep(static_cast<DWORD>(i % 5) * 7);  // land the close at different points of a frame
    }
    ASSERT_TRUE(next_frame(2000ms));
    ASSERT_TRUE(wait_state(K::Running, 2000ms));
}

std::string magewell_channel(std::uint32_t w, std::uint32_t h, std::uint32_t duration) {
    return "channel path=" + kMagewellChannel + " state=3 width=" + std::to_string(w) + " height=" + std::to_string(h) +
           " duration=" + std::to_string(duration) + "\n";
}

// A Magewell card follows its input: 1080p60 -> 720p50 reopens the device
// with the new mode, unless the user pinned one.
TEST_F(CaptureThreadTest, MagewellSignalChangeReopens) {
    const std::string card = device_line("Pro Capture HDMI", kMagewell) + "type NV12 1920x1080 60/1\n" +
                             "type NV12 1280x720 50/1\n";
    struct Case {
        bool pinned_mode;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        shared_ = std::make_shared<CaptureShared>(test::handle_copy(event_));
        write_card(card);
        write_magewell(magewell_channel(1920, 1080, 166667));
        ModeMap modes;
        if (c.pinned_mode) modes[profile_key(kMagewell)] = ModeChoice{1920, 1080, 60.0, "NV12"};
        start(std::nullopt, modes);
        ASSERT_TRUE(wait_state(K::Running, 2000ms)) << to_diag(status().state);
        ASSERT_TRUE(wait_until([](const CaptureStatus& s) { return s.signal_state == SignalState::Locked; }, 2000ms));
        ASSERT_TRUE(status().chosen);
        EXPECT_EQ(status().chosen->height, 1080u);
        ASSERT_TRUE(status().signal);
        EXPECT_EQ(status().signal->height, 1080u);
        ASSERT_TRUE(frame_where([](const Frame& f) { return frame_number(f) >= 10; }, 2000ms));

        write_magewell(magewell_channel(1280, 720, 200000));
        // The poll runs once a second and stores the new signal either way.
        ASSERT_TRUE(wait_until([](const CaptureStatus& s) { return s.signal && s.signal->height == 720; }, 2000ms));
        if (!c.pinned_mode) {
            ASSERT_TRUE(wait_until(
                [](const CaptureStatus& s) { return s.state.kind == K::Running && s.chosen && s.chosen->height == 720; },
                1500ms))
                << to_diag(status().state);
            const std::optional<Frame> f = next_frame(2000ms);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->height, 720u);
        } else {
            // No reopen: the same source keeps counting.
            const std::optional<Frame> before = next_frame(1000ms);
            ASSERT_TRUE(before);
            const int n = frame_number(*before);
            Sleep(1200);
            const std::optional<Frame> after = next_frame(1000ms);
            ASSERT_TRUE(after);
            EXPECT_EQ(after->height, 1080u);
            EXPECT_GT(frame_number(*after), n);
            EXPECT_EQ(status().chosen->height, 1080u);
        }
        handle_->stop();
        handle_.reset();
    }
}

// The raw signal state is a Magewell card's own: once the device running is
// another card, or there is none, the overlay must not go on asking for a
// cable ("no input signal") over a live picture or the no-card message.
TEST_F(CaptureThreadTest, MagewellSignalStateEndsWithTheCard) {
    const std::string magewell = device_line("Pro Capture HDMI", kMagewell) + "type NV12 1280x720 60/1\n";
    const std::string gone = device_line("Pro Capture HDMI", kMagewell, "gone") + "type NV12 1280x720 60/1\n";
    const std::string ordinary = device_line("Game Capture HD60 X", kElgato) + "type NV12 640x360 60/1\n";
    struct Case {
        const char* what;
        std::string card;
        std::optional<std::string> pin_after;   // SetDevice sent
        std::optional<std::string> card_after;  // the card file rewritten
        K after;
        std::string link_after;
    };
    const Case cases[] = {
        {"switched to an ordinary card", magewell + ordinary, kElgato, std::nullopt, K::Running, kElgato},
        {"unplugged, an ordinary card left", magewell + ordinary, std::nullopt, gone + ordinary, K::Running, kElgato},
        {"unplugged, nothing left", magewell, std::nullopt, gone, K::NoDevice, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shared_ = std::make_shared<CaptureShared>(test::handle_copy(event_));
        write_card(c.card);
        // A card without input: state 0, no signal.
        write_magewell("channel path=" + kMagewellChannel + " state=0\n");
        start(kMagewell);
        ASSERT_TRUE(wait_device(K::Running, kMagewell, 2000ms)) << to_diag(status().state);
        ASSERT_TRUE(wait_until([](const CaptureStatus& s) { return s.signal_state == SignalState::NoSignal; }, 2500ms))
            << state_number(status().signal_state);

        if (c.pin_after) handle_->send(CaptureCommand{CaptureCommand::Kind::SetDevice, c.pin_after, std::nullopt});
        if (c.card_after) write_card(*c.card_after);
        ASSERT_TRUE(wait_until(
            [&](const CaptureStatus& s) {
                return s.state.kind == c.after && (s.device ? s.device->second : std::string()) == c.link_after;
            },
            4000ms))
            << to_diag(status().state);
        // At the latest by the next poll, a second later.
        EXPECT_TRUE(wait_until([](const CaptureStatus& s) { return !s.signal_state; }, 2500ms))
            << state_number(status().signal_state);
        handle_->stop();
        handle_.reset();
    }
}

TEST_F(CaptureThreadTest, StopEndsTheThreadPromptly) {
    write_card(device_line("Game Capture HD60 X", kElgato) + "type NV12 640x360 60/1\n");
    start();
    ASSERT_TRUE(wait_state(K::Running, 2000ms));
    ASSERT_TRUE(next_frame(2000ms));
    // Stop is a command like the others, taken within one command wait; a
    // thread that missed it would hang here until ctest's timeout.
    handle_->stop();
    handle_.reset();
    // Closed: no frame arrives any more.
    shared_->frames.take();
    ResetEvent(event_);
    EXPECT_EQ(WaitForSingleObject(event_, 300), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace
}  // namespace tallowmere
