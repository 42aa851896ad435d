// When a presented picture reached the screen, from what the swap chain
// reports about its presents (IDXGISwapChain::GetFrameStatistics), in plain
// values. The delay to Present's return says how long the program held a
// frame; where Present returns before anything is drawn (DXVK queues the
// drawing for a thread of its own) only this says what the user sees.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tallowmere {

// DXGI_FRAME_STATISTICS, the fields that matter here.
struct FrameStatistics {
    std::uint32_t present_count = 0;          // the newest present that reached the screen
    std::uint32_t present_refresh_count = 0;  // the refresh at which it did
    std::uint32_t sync_refresh_count = 0;     // the refresh sampled at sync_qpc
    std::int64_t sync_qpc = 0;                // performance-counter time of that refresh
};

// The presents that carried a new picture, by present count, until the
// statistics name them. Holds the last few only: a present the statistics
// never name (replaced before the refresh, or the statistics lag far behind)
// is forgotten, never matched to another picture.
class ScreenTiming {
public:
    // A present that showed a new picture, with that picture's arrival.
    void presented(std::uint32_t present_count, std::int64_t arrival_qpc) noexcept;

    // The delay in ms from arrival to the refresh that showed the picture
    // the statistics name, once per picture. Nothing when they name a
    // present without a new picture, one already counted or one no longer
    // held, when the refresh lies before the arrival or implausibly far
    // back, or when the refresh is not the sampled one and the refresh
    // period is unknown (refresh_ticks 0). asked_qpc is the performance
    // counter read just before the statistics were asked for: a sampled
    // refresh after it has not happened yet, so the statistics are made up
    // (a stub that answers with the time of the call itself, as DXVK's swap
    // chain once did) and say nothing.
    std::optional<double> displayed(const FrameStatistics& s, std::int64_t asked_qpc, std::int64_t refresh_ticks,
                                    std::int64_t frequency) noexcept;

    // Disjoint statistics (a mode change, another output): nothing pending
    // can be matched any more.
    void reset() noexcept;

private:
    struct Pending {
        std::uint32_t present_count = 0;
        std::int64_t arrival_qpc = 0;
        bool held = false;
    };
    std::array<Pending, 8> pending_{};
    std::size_t next_ = 0;
};

// Presents handed to the swap chain that it has not shown yet: the queue
// that a frame latency of 1 keeps at one at most.
constexpr std::uint32_t presents_outstanding(std::uint32_t last_present_count,
                                             std::uint32_t shown_present_count) noexcept {
    return last_present_count - shown_present_count;  // wraps as the counts do
}

}  // namespace tallowmere
