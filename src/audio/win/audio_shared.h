// AudioShared: the audio thread's published state and the volume/mute that
// the window thread sets.
//
// Threads: written by the audio thread (source, output, state, buffer) and by
// the window thread (volume, muted); read by the render thread (overlay) and
// the menu. Lock: `lock` guards source, output, state, levels and the
// counters; the render thread may take it nested inside the SharedState
// lock, never the other way round. volume and muted are single atomics.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "audio/types.h"

namespace tallowmere {

struct AudioShared {
    std::mutex lock;
    std::optional<AudioEndpoint> source;  // in use or last tried
    std::optional<AudioEndpoint> output;  // in use
    AudioState state;
    // Of the running stream, after its first packet; none before that.
    std::optional<AudioLevels> levels;
    // Of the running stream: frames dropped at the cap, dry buffers refilled
    // (the start included).
    std::uint64_t dropped_frames = 0;
    std::uint32_t refills = 0;
    std::uint32_t last_drop_padding = 0, last_drop_frames = 0;
    std::uint64_t capture_lost_frames = 0;  // of the running stream, before this thread saw them
    std::uint32_t discontinuities = 0;

    std::atomic<float> volume{1.0f};
    std::atomic<bool> muted{false};

    AudioShared(float initial_volume, bool initial_muted)
        : volume(std::clamp(initial_volume, 0.0f, 1.0f)), muted(initial_muted) {}
};

}  // namespace tallowmere
