// AudioShared: the audio thread's published state and the volume/mute that
// the window thread sets.
//
// Threads: written by the audio thread (source, output, state, figures) and
// by the window thread (volume, muted); read by the render thread (overlay)
// and the menu. Lock: `lock` guards source, output and state, which change
// only at an attempt or a failure, never while packets flow; the render
// thread may take it nested inside the SharedState lock, never the other way
// round. The figures are a sequence-counted copy (base/seqlock.h) the audio
// thread writes without a lock; volume and muted are single atomics.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "audio/types.h"
#include "base/seqlock.h"

namespace tallowmere {

// The running stream's figures, as the audio thread publishes them after
// every packet.
struct AudioFigures {
    bool has_levels = false;  // none before the stream's first packet
    AudioLevels levels;
    // Frames dropped at the cap, dry buffers refilled (the start included).
    std::uint64_t dropped_frames = 0;
    std::uint32_t refills = 0;
    std::uint32_t last_drop_padding = 0, last_drop_frames = 0;
    std::uint64_t capture_lost_frames = 0;  // before the thread saw them
    std::uint32_t discontinuities = 0;
};

struct AudioShared {
    std::mutex lock;
    std::optional<AudioEndpoint> source;  // in use or last tried
    std::optional<AudioEndpoint> output;  // in use
    AudioState state;
    // Written by the audio thread without a lock after every packet (it
    // never waits for another thread while it streams), copied by anyone.
    SeqLock<AudioFigures> figures;
    std::optional<AudioLevels> levels_now() const {
        const AudioFigures f = figures.load();
        return f.has_levels ? std::optional<AudioLevels>(f.levels) : std::nullopt;
    }
    // The overlay's copy of the levels, taken with the state under `lock`
    // as before; reads `figures` and needs no lock itself.
    struct LevelsView {
        const AudioShared* shared;
        operator std::optional<AudioLevels>() const { return shared->levels_now(); }
    } levels{this};

    std::atomic<float> volume{1.0f};
    std::atomic<bool> muted{false};

    AudioShared(float initial_volume, bool initial_muted)
        : volume(std::clamp(initial_volume, 0.0f, 1.0f)), muted(initial_muted) {}
};

}  // namespace tallowmere
