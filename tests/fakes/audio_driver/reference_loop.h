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
    // Captures from the endpoint with id `source_id` into the output with id
    // `output_id` (empty: the default output), `prefill_ms` of silence
    // ahead. False when already running.
    bool start(const std::string& source_id, const std::string& output_id = {}, unsigned prefill_ms = 20);
    void stop();
    // The HRESULT the loop ended with (S_OK while running or after stop).
    long result() const { return result_.load(std::memory_order_acquire); }

    // What the loop saw, for telling the rig's faults apart: frames
    // captured and written, frames that found no room, packets flagged as a
    // discontinuity, writes that met an empty buffer (an underrun), and the
    // padding met before each write. Read after stop.
    struct Stats {
        unsigned long long captured = 0, written = 0, no_room = 0;
        unsigned discontinuities = 0, empty = 0;
        unsigned min_padding = 0, max_padding = 0;
        double seconds = 0;  // from the start to the stop
    };
    Stats stats() const { return stats_; }

private:
    void run(const std::string& source_id, const std::string& output_id, unsigned prefill_ms);
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> result_{0};
    Stats stats_;  // the loop's thread only, until it is joined
};

}  // namespace tallowmere::test
