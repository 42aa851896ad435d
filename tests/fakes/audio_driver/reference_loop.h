// The rig's floor for the sound checks: the plainest WASAPI pass-through
// there is, run under the same Wine on the same path as the program's. It
// copies every captured packet into a render buffer on the default output,
// 20 ms of silence ahead, no cap and no resampling, 100 ms buffers on both
// sides (as the program's), so every gap it shows comes from Wine,
// PulseAudio or the machine's load, not from a program. (With a clock error
// its level drifts by 1 ms/s per 1000 ppm; over a 30 s recording that stays
// far inside its buffers.)
//
// Threads: its own thread (multithreaded apartment); start and stop from any
// one thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tallowmere::test {

class ReferenceLoop {
public:
    ~ReferenceLoop() { stop(); }
    // Captures from the endpoint with id `source_id`. False when already running.
    bool start(const std::string& source_id);
    void stop();
    // The HRESULT the loop ended with (S_OK while running or after stop).
    long result() const { return result_.load(std::memory_order_acquire); }

private:
    void run(std::string source_id);
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> result_{0};
};

}  // namespace tallowmere::test
