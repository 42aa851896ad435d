// The lines of the probe report (`--probe`), as plain functions over the
// values the probe gathers. German only, whatever the interface language:
// the report is read by whoever helps the user, not shown in the window.
//
// Each function returns one whole line including its "\n". Values are
// written in the diagnostic text form of base/diag_text.h: texts quoted with
// backslash escapes (\" \\ \n \r \t \0, other control characters as \u{hex},
// bytes that are not UTF-8 as \x{hex}), optionals as None / Some(...), lists
// in [...] with ", ", floats in their shortest round-trip form with a point.
// The figures the probe measures itself are written with exactly two
// decimals and always a point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/types.h"
#include "capture/magewell.h"
#include "capture/types.h"

namespace tallowmere {

// 1: `Gerät: "<name>" (Karte? <card_score>)`.
std::string probe_device_line(const VideoDevice& device);
// 2: the symbolic link, indented, quoted like every text value.
std::string probe_link_line(const VideoDevice& device);
// 3: `  Magewell-Status roh: Some([w0, ..., w15])` with the first 64 bytes of
// the record as signed 32-bit little-endian values, or None.
std::string probe_magewell_status_line(const std::optional<MagewellStatus>& status);
// 4: `  Magewell-Signal: Some(Signal { ... })` or None.
std::string probe_magewell_signal_line(const std::optional<Signal>& signal);
// 5: `Automatisch gewählt: Some("<name>")` or None.
std::string probe_choice_line(const std::optional<VideoDevice>& chosen);
// 6: `Tonquelle: <name>`, the endpoint name as it is (no quotes).
std::string probe_sound_source_line(const AudioEndpoint& endpoint);
// 7: `Passende Tonquelle: Some("<name>")` or None.
std::string probe_matching_source_line(const std::optional<AudioEndpoint>& endpoint);
// 8: `Erstes Bild: Nv12 1920x1080, 3110400 Bytes, Farbe ColorInfo { ... }`.
std::string probe_first_frame_line(const Frame& frame);
// 9: `Zustand: Running`, `Zustand: Failed("kein Format")`.
std::string probe_state_line(const CaptureState& state);
// 10: `Format: <mode_label> (<n> Formate angeboten), Signal <None|Some(...)>,
// gemessen <rate with two decimals> fps`; nothing when no media type is in
// use. The mode label follows the language flag (the probe sets German).
std::optional<std::string> probe_format_line(const CaptureStatus& status);
// 11: `Pixelformate der Karte: MJPEG, NV12, YUY2` (empty after the colon
// when the card offered nothing).
std::string probe_pixel_formats_line(const std::vector<NativeType>& offered);
// 12: `<n> Bilder in 5 s, Abstand ms: min a, Median b, max c`, or
// `<n> Bilder in 5 s` when there is no interval (fewer than two frames).
std::string probe_frames_line(std::size_t frames, std::vector<double> intervals_ms);

// The subtype names of the offered types, sorted by byte value, each once.
std::vector<std::string> pixel_format_names(const std::vector<NativeType>& offered);

struct IntervalStats {
    double min = 0;
    double median = 0;  // element n/2 of the sorted list: the upper middle for even n
    double max = 0;
    friend bool operator==(const IntervalStats&, const IntervalStats&) = default;
};
// Absent for an empty list.
std::optional<IntervalStats> interval_stats(std::vector<double> intervals_ms);

// The state in its diagnostic form; unlike to_diag(CaptureState) the Failed
// text is escaped, since a subtype name (a FOURCC) may hold '"' or '\'.
std::string probe_state_text(const CaptureState& state);

}  // namespace tallowmere
