/*
 * Formats values gathered elsewhere as the German lines of the report and keeps nothing between
 * calls. Most builders join a fixed label and a value through line(), which supplies the newline.
 * An optional goes through some() when present and becomes a bare None when absent, with texts
 * quoted by diag_string beforehand. The pixel format and frame interval lines rest on two
 * functions that first reduce raw lists to plain data, so those results can be had without parsing
 * text.
 */
#include "main/probe_report.h"

#include <algorithm>
#include <utility>

#include "base/diag_text.h"
#include "base/text.h"
#include "capture/capture_state.h"
#include "capture/colour.h"
#include "capture/device_choice.h"
#include "capture/media_type.h"
#include "main/menu_model.h"

namespace tallowmere {
namespace {

// Pastes the inner text unchanged, so callers quote texts with diag_string first: a name X arrives
// as "X" and leaves as Some("X").
std::string some(std::string_view inner) {
    std::string s = "Some(";
    s += inner;
    s += ')';
    return s;
}

std::string line(std::string_view head, std::string_view value) {
    std::string s(head);
    s += value;
    s += '\n';
    return s;
}

}  // namespace

std::string probe_device_line(const VideoDevice& device) {
    return "Gerät: " + diag_string(device.name) + " (Karte? " + std::to_string(card_score(device.name)) + ")\n";
}

std::string probe_link_line(const VideoDevice& device) { return line("  ", diag_string(device.link)); }

std::string probe_magewell_status_line(const std::optional<MagewellStatus>& status) {
    if (!status) return line("  Magewell-Status roh: ", "None");
    std::string list = "[";
    bool first = true;
    for (const std::int32_t w : magewell_words(*status)) {
        // The separator goes before every word but the first, so 1 and 2 become [1, 2] with no
        // trailing comma.
        if (!first) list += ", ";
        first = false;
        list += std::to_string(w);
    }
    list += ']';
    return line("  Magewell-Status roh: ", some(list));
}

std::string probe_magewell_signal_line(const std::optional<Signal>& signal) {
    return line("  Magewell-Signal: ", signal ? some(to_diag(*signal)) : "None");
}

std::string probe_choice_line(const std::optional<VideoDevice>& chosen) {
    return line("Automatisch gewählt: ", chosen ? some(diag_string(chosen->name)) : "None");
}

std::string probe_sound_source_line(const AudioEndpoint& endpoint) { return line("Tonquelle: ", endpoint.name); }

std::string probe_matching_source_line(const std::optional<AudioEndpoint>& endpoint) {
    return line("Passende Tonquelle: ", endpoint ? some(diag_string(endpoint->name)) : "None");
}

std::string probe_first_frame_line(const Frame& frame) {
    std::string s = "Erstes Bild: ";
    s += to_diag(frame.format);
    s += ' ' + std::to_string(frame.width) + 'x' + std::to_string(frame.height);
    // The size is that of the buffer held, not one computed from width and height, so a frame with
    // too few bytes shows up here.
    s += ", " + std::to_string(frame.pixels.size()) + " Bytes, Farbe ";
    s += to_diag(frame.colour);
    s += '\n';
    return s;
}

std::string probe_state_text(const CaptureState& state) {
    if (state.kind == CaptureState::Kind::Failed) return "Failed(" + diag_string(state.text) + ")";
    return to_diag(state);
}

std::string probe_state_line(const CaptureState& state) { return line("Zustand: ", probe_state_text(state)); }

std::optional<std::string> probe_format_line(const CaptureStatus& status) {
    // Guards the dereference below; the caller gets no line at all rather than an empty one.
    if (!status.chosen) return std::nullopt;
    std::string s = "Format: ";
    s += mode_label(*status.chosen);
    s += " (" + std::to_string(status.modes.size()) + " Formate angeboten), Signal ";
    s += status.signal ? some(to_diag(*status.signal)) : "None";
    s += ", gemessen " + fixed_point(status.measured_rate, 2) + " fps\n";
    return s;
}

std::vector<std::string> pixel_format_names(const std::vector<NativeType>& offered) {
    std::vector<std::string> names;
    names.reserve(offered.size());
    for (const NativeType& t : offered) names.push_back(subtype_name(t.subtype));
    // std::string compares by char_traits<char>, which orders as unsigned
    // bytes: the byte order the report promises, also for non-ASCII names.
    std::sort(names.begin(), names.end());
    // unique drops only neighbouring duplicates, so the sort has to come first: NV12, YUY2, NV12
    // sorts to NV12, NV12, YUY2 and ends as NV12, YUY2.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string probe_pixel_formats_line(const std::vector<NativeType>& offered) {
    std::string joined;
    for (const std::string& n : pixel_format_names(offered)) {
        if (!joined.empty()) joined += ", ";
        joined += n;
    }
    return line("Pixelformate der Karte: ", joined);
}

std::optional<IntervalStats> interval_stats(std::vector<double> intervals_ms) {
    // front() and back() below need at least one element.
    if (intervals_ms.empty()) return std::nullopt;
    std::sort(intervals_ms.begin(), intervals_ms.end());
    // For 40, 10, 30, 20 the sorted index 4 / 2 = 2 gives the median 30; a single interval
    // supplies all three figures.
    return IntervalStats{intervals_ms.front(), intervals_ms[intervals_ms.size() / 2], intervals_ms.back()};
}

std::string probe_frames_line(std::size_t frames, std::vector<double> intervals_ms) {
    std::string s = std::to_string(frames) + " Bilder in 5 s";
    if (const auto st = interval_stats(std::move(intervals_ms))) {
        s += ", Abstand ms: min " + fixed_point(st->min, 2);
        s += ", Median " + fixed_point(st->median, 2);
        s += ", max " + fixed_point(st->max, 2);
    }
    s += '\n';
    return s;
}

}  // namespace tallowmere
