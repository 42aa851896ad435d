// Measurement, not a test: the delay the render thread adds, per shown
// picture, from the arrival stamp to the return of Present. Disabled by
// default (it runs 10 s and asserts nothing); run it with
//   wine-exec.sh win_render_tests.exe --gtest_also_run_disabled_tests \
//       --gtest_filter='*AddedDelay*'
// The feeder does what the sample callback does for every frame: stamp the
// performance counter, copy the pixels into a pooled vector, put the frame
// into the slot, write the arrival cell, set frame_event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "render/win/render_hooks.h"
#include "render/win/render_thread.h"
#include "render_test_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

TEST(RenderDelay, DISABLED_AddedDelayAt60FpsFor10s) {
    constexpr std::uint32_t W = 1920, H = 1080;
    constexpr double kFps = 60.0;
    HWND window = test::make_test_window(960, 540, true);
    ASSERT_TRUE(window);
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE frame_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto shared = std::make_shared<SharedState>();
    shared->wake_event = wake;
    {
        std::lock_guard g(shared->client_lock);
        shared->client_width = 960;
        shared->client_height = 540;
    }
    auto capture = std::make_shared<CaptureShared>(frame_event);
    auto audio = std::make_shared<AudioShared>(1.0f, false);
    RenderHooks hooks;
    std::thread render([in = RenderInputs{window, shared, capture, audio, frame_event, &hooks}] {
        render_thread_body(in);
    });
    ASSERT_TRUE(test::pump_until([&] { return hooks.devices_created.load() > 0; }, 10s));

    std::vector<Frame> source;
    for (int i = 0; i < 8; ++i) source.push_back(test::flat_nv12(W, H, {16 + 25 * i, 128, 128}));
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / kFps));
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
            SetEvent(frame_event);
        }
    });
    test::pump_until([] { return false; }, 1s);  // settle
    {
        std::lock_guard g(hooks.lock);
        hooks.shown_delays_ms.clear();
    }
    const int presents_before = hooks.presents.load();
    test::pump_until([] { return false; }, 10s);
    std::vector<double> delays;
    {
        std::lock_guard g(hooks.lock);
        delays = hooks.shown_delays_ms;
    }
    const int presents = hooks.presents.load() - presents_before;
    feeding.store(false);
    feeder.join();
    shared->quit.store(true);
    SetEvent(wake);
    test::pump_until([] { return test::received(WM_APP_DESTROY, 0); }, 5s);
    render.join();
    DestroyWindow(window);

    std::printf("ADDED_DELAY frames=%zu presents=%d median_ms=%.2f p95_ms=%.2f max_ms=%.2f interval_ms=%.2f "
                "size=%ux%u NV12 window=960x540\n",
                delays.size(), presents, percentile(delays, 0.5), percentile(delays, 0.95), percentile(delays, 1.0),
                1000.0 / kFps, W, H);
    EXPECT_FALSE(delays.empty());
}

}  // namespace
}  // namespace tallowmere
