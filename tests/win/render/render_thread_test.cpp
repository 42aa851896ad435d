// The render thread end to end inside one process under Wine: a test window,
// the shared records, a FrameSlot the test feeds as the sample callback
// would, and the hooks that count devices and presents.
#include "render/win/render_thread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "render/win/log_file.h"
#include "win/wine_version.h"
#include "render_hooks.h"
#include "render_test_support.h"
#include "win/handle_copy.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using test::pump_until;

std::string read_file(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// One render thread against a test window of 320 x 240.
class RenderThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_english(true);
        test::recorded_messages().clear();
        window_ = test::make_test_window(320, 240, true);
        ASSERT_TRUE(window_);
        wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        frame_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        shared_ = std::make_shared<SharedState>();
        shared_->wake_event = wake_;
        {
            std::lock_guard g(shared_->client_lock);
            shared_->client_width = 320;
            shared_->client_height = 240;
        }
        capture_ = std::make_shared<CaptureShared>(test::handle_copy(frame_event_));
        audio_ = std::make_shared<AudioShared>(1.0f, false);
    }

    void TearDown() override {
        stop();
        DestroyWindow(window_);
        test::pump();
        CloseHandle(wake_);
        CloseHandle(frame_event_);
        SetEnvironmentVariableW(L"TALLOWMERE_PROTOKOLL", nullptr);
    }

    void start() {
        RenderInputs in{window_, shared_, capture_, audio_, frame_event_};
        thread_ = std::thread([this, in] { render_thread_body(in, hooks_); });
    }

    // Sets quit as the window thread does and waits for WM_APP_DESTROY.
    void stop() {
        if (!thread_.joinable()) return;
        shared_->quit.store(true);
        SetEvent(wake_);
        EXPECT_TRUE(pump_until([] { return test::received(WM_APP_DESTROY, 0); }, 5s));
        thread_.join();
    }

    void feed(Frame f) {
        const std::int64_t arrival = test::qpc_now();
        f.arrival = arrival;
        capture_->frames.put(std::move(f));
        capture_->frames.set_arrival(arrival);
        SetEvent(frame_event_);
    }

    // Feeds `count` grey frames at about `fps`, pumping messages meanwhile.
    void feed_frames(int count, double fps) {
        const auto period = std::chrono::duration<double>(1.0 / fps);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            feed(test::flat_nv12(64, 36, {static_cast<int>(16 + (i * 7) % 200), 128, 128}));
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            pump_until([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
        }
    }

    bool wait_for_device(int n = 1) {
        return pump_until([&] { return hooks_.devices_created.load() >= n; }, 10s);
    }

    HWND window_ = nullptr;
    HANDLE wake_ = nullptr;
    HANDLE frame_event_ = nullptr;
    std::shared_ptr<SharedState> shared_;
    std::shared_ptr<CaptureShared> capture_;
    std::shared_ptr<AudioShared> audio_;
    RenderHooks hooks_;
    std::thread thread_;
};

TEST_F(RenderThreadTest, ShowsFramesMeasuresDelayAndLogsWithAnEmptyVariable) {
    const std::wstring log = LogFile::path();
    ASSERT_FALSE(log.empty());
    {
        std::ofstream junk(log.c_str(), std::ios::binary);
        junk << "line of an earlier run\n";
    }
    ASSERT_TRUE(SetEnvironmentVariableW(L"TALLOWMERE_PROTOKOLL", L""));  // defined but empty: logging on
    shared_->screenshot_requested.store(true);                           // before any frame
    start();
    ASSERT_TRUE(wait_for_device());
    EXPECT_TRUE(pump_until([] { return test::received(WM_APP_SCREENSHOT, 0); }, 3s))
        << "a screenshot before the first frame is answered as failed";

    feed_frames(80, 60.0);  // ~1.3 s
    ASSERT_TRUE(pump_until([&] { return read_file(log).find('\n') != std::string::npos; }, 3s));
    float latency, fps;
    std::string colour;
    {
        std::lock_guard g(shared_->lock);
        latency = shared_->latency_ms;
        fps = shared_->shown_fps;
        colour = shared_->colour_text;
    }
    // Correctness, not speed: both are published, and no more pictures are
    // shown than were fed (the 100 ms redraws without a frame do not count).
    EXPECT_GT(latency, 0.0f);
    EXPECT_LT(latency, 1000.0f);
    EXPECT_GT(fps, 0.0f);
    EXPECT_LT(fps, 75.0f);
    EXPECT_EQ(colour, "Colour: BT.709 · limited (16–235) · SDR");
    EXPECT_FALSE(shared_->screenshot_requested.load());
    {
        std::lock_guard g(hooks_.lock);
        EXPECT_GE(hooks_.shown_delays_ms.size(), 1u);
        EXPECT_LE(hooks_.shown_delays_ms.size(), 80u);
    }
    stop();

    const std::string text = read_file(log);
    EXPECT_EQ(text.find("earlier run"), std::string::npos) << "each start begins a new log";
    const std::regex line(
        "[^|\n]* \\| angezeigt [0-9]+\\.[0-9]/s \\| übersprungen [0-9]+ \\| Durchläufe [0-9]+ \\| warten [0-9]+\\.[0-9]{2} ms"
        " \\| umrechnen [0-9]+\\.[0-9]{2} ms \\| zeichnen [0-9]+\\.[0-9]{2} ms \\(davon Present [0-9]+\\.[0-9]{2}\\)"
        " \\| längster [0-9]+\\.[0-9]{2} ms \\| Fenster 320x240 \\| HDR-Ausgabe false \\| Verzögerung [0-9]+\\.[0-9] ms"
        "( \\| bis zum Bildschirm [0-9]+\\.[0-9] ms)?");
    // The screen figure comes from frame statistics: DXVK reports them
    // (when each present left its presenter thread), wined3d answers
    // E_NOTIMPL and its log lines never carry one.
    const bool statistics = test::rig_d3d() == test::D3dStack::Dxvk;
    std::istringstream lines(text);
    int n = 0, with_screen = 0;
    for (std::string l; std::getline(lines, l); ++n) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        if (l.find("bis zum Bildschirm") != std::string::npos) ++with_screen;
    }
    if (statistics)
        EXPECT_GE(with_screen, 1) << "DXVK reports frame statistics";
    else
        EXPECT_EQ(with_screen, 0) << "wined3d has no frame statistics";
    EXPECT_GE(n, 1);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos) << "single line feeds";
}

TEST_F(RenderThreadTest, TheWaitablePacesTheDrawingWithOnePresentOutstanding) {
    start();
    ASSERT_TRUE(wait_for_device());
    feed_frames(240, 120.0);  // a card twice as fast as the 60 Hz monitor, 2 s
    stop();

    const int presents = hooks_.presents.load();
    const int on_waitable = hooks_.presents_on_waitable.load();
    std::size_t converted, shown;
    {
        std::lock_guard g(hooks_.lock);
        converted = hooks_.converted_fields.size();
        shown = hooks_.shown_delays_ms.size();
    }
    const auto skipped = static_cast<std::size_t>(hooks_.skipped_pictures.load());
    // Every converted picture is shown or counted as skipped, but the last
    // one, which the stop may leave unshown.
    EXPECT_GE(converted, shown + skipped);
    EXPECT_LE(converted, shown + skipped + 1);
    EXPECT_GT(shown, 0u);
    EXPECT_GT(presents, 0);
    if (test::rig_d3d() == test::D3dStack::Dxvk) {
        // DXVK gives the waitable and frame statistics: the drawing starts
        // when the swap chain has room, never with two presents queued.
        EXPECT_GE(on_waitable * 10, presents * 9)
            << on_waitable << " of " << presents << " drawings began on the waitable";
        EXPECT_GE(hooks_.presents_with_statistics.load() * 2, presents);
        EXPECT_LE(hooks_.most_outstanding.load(), 1) << "more than one Present outstanding at a frame latency of 1";
    } else {
        // wined3d has neither (the device-wide frame latency of 1 holds the
        // queue there, in Present).
        EXPECT_EQ(on_waitable, 0);
        EXPECT_EQ(hooks_.presents_with_statistics.load(), 0);
    }
}

TEST_F(RenderThreadTest, TearingOnlyInFullScreenWithTheOptionWhereSupported) {
    start();
    ASSERT_TRUE(wait_for_device());
    // Wine 8 and 10 (wined3d) and DXVK all report support; Windows mostly does.
    const bool supported = shared_->tearing_supported.load();
    if (test::wine_major() != 0) EXPECT_TRUE(supported) << "every stack of the rig presents with tearing";
    struct Case {
        bool fullscreen, tearing, torn;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, supported}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "full screen " << c.fullscreen << ", tearing " << c.tearing);
        {
            std::lock_guard g(shared_->lock);
            shared_->options.fullscreen = c.fullscreen;
            shared_->options.tearing = c.tearing;
        }
        SetEvent(wake_);
        // A drawing that began before the change may still be under way: two
        // more Presents (the options are read before each drawing) and the
        // next one counted has the new options, however slow the machine.
        const int changed_at = hooks_.presents.load();
        feed(test::flat_nv12(64, 36, {100, 128, 128}));
        ASSERT_TRUE(pump_until([&] { return hooks_.presents.load() >= changed_at + 2; }, 10s));
        const int torn = hooks_.presents_torn.load(), presents = hooks_.presents.load();
        feed_frames(10, 60.0);
        const int drawn = hooks_.presents.load() - presents, drawn_torn = hooks_.presents_torn.load() - torn;
        ASSERT_GT(drawn, 0);
        // A Present counted between the two reads of a snapshot shifts the
        // counts by one at most.
        if (c.torn)
            EXPECT_GE(drawn_torn, drawn - 1) << "every Present torn in full screen with the option and the support";
        else
            EXPECT_EQ(drawn_torn, 0) << "no Present torn without full screen, the option or the support";
    }
}

TEST_F(RenderThreadTest, ReplacedPictureIsSkippedAndSettingsReconvertThePausedPicture) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"TALLOWMERE_PROTOKOLL", L"1"));
    const std::wstring log = LogFile::path();
    hooks_.hold_drawing.store(true);
    start();
    ASSERT_TRUE(wait_for_device());
    const int presents_before = hooks_.presents.load();

    // Two frames converted while nothing can be drawn: the first is never shown.
    feed(test::flat_nv12(64, 36, {100, 128, 128}));
    ASSERT_TRUE(pump_until([&] { return capture_->frames.pooled() == 1; }, 2s));
    feed(test::flat_nv12(64, 36, {120, 128, 128}));
    ASSERT_TRUE(pump_until([&] { return capture_->frames.pooled() == 2; }, 2s));
    EXPECT_EQ(hooks_.presents.load(), presents_before);
    hooks_.hold_drawing.store(false);
    ASSERT_TRUE(pump_until([&] { return read_file(log).find('\n') != std::string::npos; }, 4s));
    const std::string first = read_file(log).substr(0, read_file(log).find('\n'));
    EXPECT_NE(first.find(" | übersprungen 1 | "), std::string::npos) << first;
    {
        std::lock_guard g(hooks_.lock);
        EXPECT_EQ(hooks_.shown_delays_ms.size(), 1u) << "only the newer picture was shown";
    }

    // The source pauses; a new matrix still reaches the picture.
    {
        std::lock_guard g(shared_->lock);
        shared_->options.matrix = Matrix::Bt601;
    }
    SetEvent(wake_);
    EXPECT_TRUE(pump_until(
        [&] {
            std::lock_guard g(shared_->lock);
            return shared_->colour_text == "Colour: BT.601 · limited (16–235) · SDR (set)";
        },
        3s));
}

TEST_F(RenderThreadTest, RebuildsTheDeviceAfterAFailedPresentAndLogsNothingWithoutTheVariable) {
    const std::wstring log = LogFile::path();
    DeleteFileW(log.c_str());
    start();
    ASSERT_TRUE(wait_for_device());
    feed_frames(10, 60.0);
    ASSERT_TRUE(pump_until([&] { return hooks_.presents.load() >= 3; }, 3s));

    hooks_.fail_presents.store(1);  // the next Present reports DXGI_ERROR_DEVICE_REMOVED
    SetEvent(wake_);
    ASSERT_TRUE(wait_for_device(2)) << "a new device after the lost one";
    const int presents = hooks_.presents.load();
    feed_frames(10, 60.0);
    EXPECT_TRUE(pump_until([&] { return hooks_.presents.load() > presents + 3; }, 3s));
    EXPECT_EQ(hooks_.fail_presents.load(), 0);
    {
        std::lock_guard g(shared_->lock);
        EXPECT_FALSE(shared_->colour_text.empty()) << "frames after the loss are converted again";
    }
    stop();
    EXPECT_FALSE(file_exists(log)) << "no log without TALLOWMERE_PROTOKOLL";
}

TEST_F(RenderThreadTest, InterlacedFramesAreShownAsTwoFieldsAndANewFrameCancelsTheSecond) {
    {
        std::lock_guard g(capture_->status_lock);
        NativeType mode;
        mode.rate_num = 10;  // the second field comes 50 ms after the first
        mode.rate_den = 1;
        capture_->status.chosen = mode;
    }
    start();
    ASSERT_TRUE(wait_for_device());
    auto fields = [&] {
        std::lock_guard g(hooks_.lock);
        return hooks_.converted_fields;
    };
    Frame bottom_first = test::flat_nv12(64, 36, {100, 128, 128});
    bottom_first.colour.interlaced = false;
    feed(std::move(bottom_first));
    ASSERT_TRUE(pump_until([&] { return fields().size() >= 2; }, 3s));
    using F = Field;
    EXPECT_EQ(fields(), (std::vector<F>{F::Bottom, F::Top})) << "bottom field first, the top one half a period later";
    {
        std::lock_guard g(shared_->lock);
        EXPECT_NE(shared_->colour_text.find("fields turned into full frames"), std::string::npos);
    }

    // Two top-first frames in quick succession: the first one's second field
    // never comes, the second one's does.
    Frame a = test::flat_nv12(64, 36, {100, 128, 128});
    a.colour.interlaced = true;
    Frame b = a;
    // b must arrive within a's 50 ms: watch for a's buffer coming back to the
    // pool (right after its conversion) without pausing.
    const std::size_t pooled = capture_->frames.pooled();
    feed(std::move(a));
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (capture_->frames.pooled() == pooled && std::chrono::steady_clock::now() < until) Sleep(0);
    feed(std::move(b));
    ASSERT_TRUE(pump_until([&] { return fields().size() >= 5; }, 3s));
    pump_until([] { return false; }, 200ms);  // nothing further is due
    EXPECT_EQ(fields(), (std::vector<F>{F::Bottom, F::Top, F::Top, F::Top, F::Bottom}));

    // Switching deinterlacing off while the source pauses converts the last
    // frame again, as it came.
    {
        std::lock_guard g(shared_->lock);
        shared_->options.deinterlace = DeinterlaceChoice::Off;
    }
    SetEvent(wake_);
    ASSERT_TRUE(pump_until([&] { return fields().size() >= 6; }, 3s));
    EXPECT_EQ(fields().back(), F::None);
}

TEST_F(RenderThreadTest, PresentsWithoutFramesAndEndsOnQuit) {
    start();
    ASSERT_TRUE(wait_for_device());
    const int before = hooks_.presents.load();
    // No frames at all: the 100 ms timeout still draws (black picture, overlay).
    EXPECT_TRUE(pump_until([&] { return hooks_.presents.load() >= before + 3; }, 2s));
    // quit with wake_event ends the thread (joined here; a thread that never
    // saw it would hang until ctest's timeout).
    stop();
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Creation is retried every 500 ms; its reason is printed (and logged) once
// per distinct failure, and the same failure again only after a success.
TEST_F(RenderThreadTest, AFailingGraphicsStartSaysWhyOncePerDistinctFailure) {
    const std::wstring log = LogFile::path();
    ASSERT_TRUE(SetEnvironmentVariableW(L"TALLOWMERE_PROTOKOLL", L"1"));
    const std::string unsupported = "Graphics: D3D11CreateDevice failed: 0x887a0004\n";
    const std::string no_memory = "Graphics: D3D11CreateDevice failed: 0x8007000e\n";
    bool created = false;
    const std::string err = test::capture_stderr([&] {
        hooks_.fail_creations.store(4);  // four retries, 2 s, then a device
        start();
        created = wait_for_device(1);
        // A loss, then two failures of another kind, then the first kind
        // again: each is news.
        hooks_.creation_failure.store(E_OUTOFMEMORY);
        hooks_.fail_creations.store(2);
        hooks_.fail_presents.store(1);
        created = created && wait_for_device(2);
        hooks_.creation_failure.store(static_cast<long>(DXGI_ERROR_UNSUPPORTED));
        hooks_.fail_creations.store(3);
        hooks_.fail_presents.store(1);
        created = created && wait_for_device(3);
        stop();
    });
    ASSERT_TRUE(created);
    EXPECT_EQ(count(err, unsupported), 2u) << err;
    EXPECT_EQ(count(err, no_memory), 1u) << err;
    EXPECT_EQ(count(err, "Graphics: "), 3u) << err;
    const std::string logged = read_file(log);
    EXPECT_EQ(count(logged, unsupported), 2u) << logged;
    EXPECT_EQ(count(logged, no_memory), 1u) << logged;
}

// A removed or reset device reported by an upload or a conversion pass, not
// only by Present, is rebuilt; Direct2D's RECREATE_TARGET gets a new 2D
// target on the same device, and the picture keeps being presented.
TEST_F(RenderThreadTest, ALostDeviceIsRebuiltWhereverItIsReported) {
    {
        std::lock_guard g(shared_->lock);
        shared_->options.info = true;  // an overlay, so that EndDraw runs
    }
    start();
    ASSERT_TRUE(wait_for_device());
    const struct {
        const char* where;
        std::atomic<int>* counter;
    } cases[] = {{"upload", &hooks_.fail_uploads}, {"conversion", &hooks_.fail_conversions}};
    int devices = 1;
    for (const auto& c : cases) {
        feed_frames(3, 60.0);
        c.counter->store(1);
        feed_frames(10, 60.0);
        EXPECT_TRUE(wait_for_device(devices + 1)) << c.where << ": no new device after the loss";
        EXPECT_EQ(c.counter->load(), 0) << c.where;
        devices = hooks_.devices_created.load();
    }
    const int presents = hooks_.presents.load();
    hooks_.fail_end_draws.store(1);
    feed_frames(20, 60.0);
    EXPECT_TRUE(pump_until([&] { return hooks_.presents.load() > presents + 5; }, 3s));
    EXPECT_EQ(hooks_.end_draws_failed.load(), 1);
    EXPECT_EQ(hooks_.devices_created.load(), devices) << "a new 2D target, not a new device";
}

// A frame-latency waitable that never signals again (a driver fault, a
// display gone) must not freeze the window: a redraw wanted for 500 ms is
// presented anyway.
TEST_F(RenderThreadTest, AWaitableThatStoppedSignallingDoesNotFreezeThePicture) {
    HANDLE stuck = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hooks_.waitable = stuck;
    start();
    ASSERT_TRUE(wait_for_device());
    feed_frames(60, 30.0);  // 2 s
    EXPECT_GE(hooks_.presents.load(), 2) << "about one picture per 500 ms";
    stop();
    CloseHandle(stuck);
}

// A display that reports HDR while the swap chain cannot present scRGB (as
// under both Wines) stays SDR, and that output is asked once, not at every
// drawing or monitor check.
TEST_F(RenderThreadTest, ARefusedScRgbSwitchStaysSdrAndIsNotAskedAgain) {
    hooks_.display_hdr.store(1);
    start();
    ASSERT_TRUE(wait_for_device());
    for (int i = 0; i < 75; ++i) {  // 2.5 s at 30 fps: past a monitor check
        Frame f = test::flat_nv12(64, 36, {100, 128, 128});
        f.colour.hdr = Transfer::Pq;
        feed(std::move(f));
        pump_until([] { return false; }, 33ms);
    }
    EXPECT_EQ(hooks_.scrgb_checks.load(), 1);
    EXPECT_EQ(hooks_.devices_created.load(), 1);
    std::lock_guard g(shared_->lock);
    EXPECT_NE(shared_->colour_text.find("HDR mapped for SDR display"), std::string::npos) << shared_->colour_text;
}

}  // namespace
}  // namespace tallowmere
