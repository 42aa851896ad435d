/*
 * Scores each listed video device by words found in its friendly name and picks the one that looks
 * most like a capture card. A pinned link is tried before any scoring; if no listed device has it,
 * the choice falls through to the automatic rules. A separate test recognises Magewell cards by
 * the ids in their link, not by name.
 */
#include "capture/device_choice.h"

#include <array>

#include "base/choices.h"
#include "base/unicode.h"

namespace tallowmere {

namespace {

struct Word {
    std::string_view text;
    std::int32_t weight;
};

// Substrings of the lowered friendly name; blanks are part of a pattern.
constexpr std::array<Word, 46> score_words{{
    {"capture", 10},    {"magewell", 10},      {"elgato", 10},      {"hd60", 10},         {"4k60", 10},
    {"4k x", 10},       {"4k s", 10},          {"4k pro", 10},      {"game capture", 10}, {"avermedia", 10},
    {"live gamer", 10}, {"live streamer", 10}, {"cam link", 10},    {"hdmi", 10},         {"usb video", 10},
    {"uvc", 10},        {"video (", 10},       {"decklink", 10},    {"blackmagic", 10},   {"razer ripsaw", 10},
    {"ezcap", 10},      {"genki", 10},         {"nzxt signal", 10}, {"acasis", 10},       {"hagibis", 10},
    {"ugreen", 10},     {"startech", 10},      {"epiphan", 10},     {"yuan", 10},         {"datapath", 10},
    {"osprey", 10},     {"j5create", 10},      {"mirabox", 10},     {"guermok", 10},      {"brio", -20},
    {"kiyo", -20},      {"webcam", -20},       {"facecam", -20},    {"integrated", -20},  {"ir camera", -20},
    {"c920", -20},      {"c922", -20},         {"c930", -20},       {"streamcam", -20},   {"obs virtual", -20},
    {"virtual", -20},
}};

bool contains(std::string_view hay, std::string_view needle) noexcept {
    return hay.find(needle) != std::string_view::npos;
}

}  // namespace

// Each pattern counts once however often it occurs, but overlapping patterns add up: "Elgato Game
// Capture HD60" matches "capture", "elgato", "hd60" and "game capture" and scores 40.
std::int32_t card_score(std::string_view name) {
    const std::string lowered = lower_utf8(name);
    std::int32_t score = 0;
    for (const Word& w : score_words)
        if (contains(lowered, w.text)) score += w.weight;
    // A mild penalty on top of the table: "Integrated Camera" gets -20 - 5 = -25, a plain "USB
    // Camera" just -5.
    if (contains(lowered, "camera") && !contains(lowered, "cam link")) score -= 5;
    return score;
}

std::optional<VideoDevice> choose_device(const std::vector<VideoDevice>& list,
                                         const std::optional<std::string>& pinned_link) {
    if (pinned_link) {
        for (const VideoDevice& d : list)
            if (links_equal(d.link, *pinned_link)) return d;
    }
    if (list.empty()) return std::nullopt;
    // A lone device is taken unscored, so even a webcam is opened when nothing else is listed.
    if (list.size() == 1) return list.front();

    const VideoDevice* best = nullptr;
    std::int32_t best_score = 0;
    for (const VideoDevice& d : list) {
        const std::int32_t s = card_score(d.name);
        if (best == nullptr || s >= best_score) {  // >=: the later device wins a tie
            best = &d;
            best_score = s;
        }
    }
    // With several devices, one has to score above 0: "Integrated Camera" (-25) beside "USB
    // Camera" (-5) selects nothing.
    if (best_score <= 0) return std::nullopt;
    return *best;
}

bool is_magewell(std::string_view link) {
    const std::string folded = profile_key(link);
    return contains(folded, "ven_1cd7") || contains(folded, "vid_2935");
}

}  // namespace tallowmere
