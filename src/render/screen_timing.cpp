#include "render/screen_timing.h"

namespace tallowmere {
namespace {

// A picture is shown within a few refreshes or not at all; a refresh count
// further back than this is a statistic of another present (or a wrapped
// counter), not this picture's.
constexpr std::uint32_t kMaxRefreshesBack = 120;

}  // namespace

void ScreenTiming::presented(std::uint32_t present_count, std::int64_t arrival_qpc) noexcept {
    pending_[next_] = Pending{present_count, arrival_qpc, true};
    next_ = (next_ + 1) % pending_.size();
}

std::optional<double> ScreenTiming::displayed(const FrameStatistics& s, std::int64_t asked_qpc,
                                              std::int64_t refresh_ticks, std::int64_t frequency) noexcept {
    if (frequency <= 0) return std::nullopt;
    Pending* match = nullptr;
    for (Pending& p : pending_)
        if (p.held && p.present_count == s.present_count) match = &p;
    if (!match) return std::nullopt;
    match->held = false;
    // Presents older than the one shown were replaced before any refresh
    // showed them: they will never be named.
    for (Pending& p : pending_)
        if (p.held && static_cast<std::int32_t>(s.present_count - p.present_count) > 0) p.held = false;

    if (s.sync_qpc > asked_qpc) return std::nullopt;
    const std::uint32_t back = s.sync_refresh_count - s.present_refresh_count;
    if (back > kMaxRefreshesBack) return std::nullopt;
    if (back > 0 && refresh_ticks <= 0) return std::nullopt;
    const std::int64_t shown_at = s.sync_qpc - static_cast<std::int64_t>(back) * refresh_ticks;
    if (shown_at < match->arrival_qpc) return std::nullopt;
    return static_cast<double>(shown_at - match->arrival_qpc) * 1000.0 / static_cast<double>(frequency);
}

void ScreenTiming::reset() noexcept { pending_ = {}; }

}  // namespace tallowmere
