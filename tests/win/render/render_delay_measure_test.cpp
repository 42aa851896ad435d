// Measurements, not tests: the delay the program adds, per shown picture,
// from the arrival stamp to the return of Present. Disabled by default (each
// runs 10 s and asserts nothing); run them with
//   wine-exec.sh win_render_tests.exe --gtest_also_run_disabled_tests \
//       --gtest_filter='*AddedDelay*'
// AddedDelayAt60FpsFor10s feeds the frame slot itself, doing what the sample
// callback does for every frame (stamp the performance counter, copy the
// pixels into a pooled vector, put the frame, write the arrival cell, set
// frame_event): the render thread alone. AddedDelayWithTheVirtualCard runs
// the real capture thread on the virtual card (mf.dll beside the exe) through
// Wine's source reader: the whole road of a frame inside the program.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "base/win/thread.h"
#include "base/win/utf.h"
#include "capture/win/capture_thread.h"
#include "render_hooks.h"
#include "render/win/render_thread.h"
#include "render_test_support.h"
#include "win/handle_copy.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

// Private bytes as Wine 8 reports them (PagefileUsage; PrivateUsage stays 0).
double private_mb() {
    PROCESS_MEMORY_COUNTERS_EX m{};
    // The size of the extended structure tells the call to fill in PrivateUsage too, despite the
    // cast to the shorter type.
    m.cb = sizeof m;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m);
    const SIZE_T bytes = m.PrivateUsage ? m.PrivateUsage : m.PagefileUsage;
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Waits `seconds`, pumping messages, and prints the private bytes each second.
void wait_and_sample(int seconds) {
    std::printf("PRIVATE_MB");
    for (int s = 0; s < seconds; ++s) {
        // The condition is never true, so this runs for its full second; the first figure printed
        // is therefore from one second in.
        test::pump_until([] { return false; }, std::chrono::seconds(1));
        std::printf(" %.1f", private_mb());
    }
    std::printf("\n");
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

// What the render thread runs against: a visible 960 x 540 window and the
// records and events the program would give it.
struct RenderWorld {
    HWND window = test::make_test_window(960, 540, true);
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE frame_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::shared_ptr<SharedState> shared = std::make_shared<SharedState>();
    std::shared_ptr<CaptureShared> capture = std::make_shared<CaptureShared>(test::handle_copy(frame_event));
    std::shared_ptr<AudioShared> audio = std::make_shared<AudioShared>(1.0f, false);
    RenderHooks hooks;

    RenderWorld() {
        shared->wake_event = wake;
        std::lock_guard g(shared->client_lock);
        shared->client_width = 960;
        shared->client_height = 540;
    }
    RenderInputs inputs() { return RenderInputs{window, shared, capture, audio, frame_event}; }
    void quit() {
        shared->quit.store(true);
        SetEvent(wake);
    }
};

struct Measured {
    std::vector<double> delays;  // ms, one per shown picture
    int presents = 0;
};

// After a second to settle: the delays of `seconds` of pictures, printing
// the private bytes each second.
Measured measure(RenderHooks& hooks, int seconds) {
    test::pump_until([] { return false; }, 1s);
    {
        std::lock_guard g(hooks.lock);
        hooks.shown_delays_ms.clear();
    }
    const int presents_before = hooks.presents.load();
    wait_and_sample(seconds);
    Measured m;
    {
        std::lock_guard g(hooks.lock);
        m.delays = hooks.shown_delays_ms;
    }
    m.presents = hooks.presents.load() - presents_before;
    return m;
}

TEST(RenderDelay, DISABLED_AddedDelayAt60FpsFor10s) {
    constexpr std::uint32_t W = 1920, H = 1080;
    constexpr double kFps = 60.0;
    RenderWorld world;
    ASSERT_TRUE(world.window);
    auto& capture = world.capture;
    auto& hooks = world.hooks;
    std::thread render([in = world.inputs(), &hooks] { render_thread_body(in, hooks); });
    ASSERT_TRUE(test::pump_until([&] { return hooks.devices_created.load() > 0; }, 10s));

    std::vector<Frame> source;
    source.reserve(8);
    for (int i = 0; i < 8; ++i) source.push_back(test::flat_nv12(W, H, {16 + 25 * i, 128, 128}));
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        const auto period =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / kFps));
        auto next = std::chrono::steady_clock::now();
        for (std::size_t n = 0; feeding.load(); ++n) {
            std::this_thread::sleep_until(next);
            next += period;
            const Frame& src = source[n % source.size()];
            Frame f;
            f.arrival = test::qpc_now();
            f.pixels = capture->frames.take_buffer();
            f.pixels.assign(src.pixels.begin(), src.pixels.end());
            f.width = W;
            f.height = H;
            f.format = PixelFormat::Nv12;
            const std::int64_t arrival = f.arrival;
            capture->frames.put(std::move(f));
            capture->frames.set_arrival(arrival);
            SetEvent(world.frame_event);
        }
    });
    const auto [delays, presents] = measure(hooks, 10);
    feeding.store(false);
    feeder.join();
    world.quit();
    test::pump_until([] { return test::received(WM_APP_DESTROY, 0); }, 5s);
    render.join();
    DestroyWindow(world.window);

    std::printf(
        "ADDED_DELAY frames=%zu presents=%d median_ms=%.2f p95_ms=%.2f max_ms=%.2f interval_ms=%.2f "
        "size=%ux%u NV12 window=960x540\n",
        delays.size(), presents, percentile(delays, 0.5), percentile(delays, 0.95), percentile(delays, 1.0),
        1000.0 / kFps, W, H);
    EXPECT_FALSE(delays.empty());
}

TEST(RenderDelay, DISABLED_AddedDelayWithTheVirtualCard) {
    constexpr int kSeconds = 10;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring config = std::wstring(temp) + to_wide("tallowmere-delay-card.txt");
    {
        std::ofstream f(config.c_str());
        f << "device \"Virtual HD60\" \"\\\\?\\usb#vid_0fd9&pid_0082#delay&0&0000#"
             "{e5323777-f976-4f5b-9b55-b94699c46e44}\\global\"\n"
             "  type NV12 1920x1080 60/1\n";
    }
    ASSERT_TRUE(SetEnvironmentVariableW(L"TM_VIRTUAL_CARD", config.c_str()));
    ASSERT_HRESULT_SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));

    RenderWorld world;
    ASSERT_TRUE(world.window);
    auto& hooks = world.hooks;
    std::optional<CaptureHandle> capture = start_capture(world.capture, std::nullopt, {}, 60.0);
    ASSERT_TRUE(capture);
    // Named as in the program, through its own thread wrapper.
    std::optional<Thread> render = Thread::start(L"zeichnen",
                                                 [in = world.inputs(), &hooks] { render_thread_body(in, hooks); });
    ASSERT_TRUE(render);
    ASSERT_TRUE(test::pump_until(
        [&] {
            std::lock_guard g(hooks.lock);
            return hooks.shown_delays_ms.size() > 30;
        },
        20s))
        << "no pictures from the virtual card";
    const auto [delays, presents] = measure(hooks, kSeconds);
    world.quit();
    capture->stop();
    test::pump_until([] { return test::received(WM_APP_DESTROY, 0); }, 5s);
    render->join();
    DestroyWindow(world.window);
    MFShutdown();
    DeleteFileW(config.c_str());

    std::printf(
        "ADDED_DELAY_CARD frames=%zu (%.1f/s) presents=%d median_ms=%.2f p95_ms=%.2f max_ms=%.2f "
        "interval_ms=16.67 size=1920x1080 NV12 window=960x540\n",
        delays.size(), static_cast<double>(delays.size()) / kSeconds, presents, percentile(delays, 0.5),
        percentile(delays, 0.95), percentile(delays, 1.0));
    EXPECT_FALSE(delays.empty());
}

}  // namespace
}  // namespace tallowmere
