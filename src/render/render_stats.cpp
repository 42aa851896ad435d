/*
 * Formats the figures of one statistics period as a single log line with German labels, ended by a
 * line break. Times summed over the passes are divided by their number, while the skipped count,
 * the pass count and the longest pass go out undivided.
 */
#include "render/render_stats.h"

#include "base/text.h"

namespace tallowmere {

std::string stats_log_line(const RenderStats& s, const StatsLine& l) {
    // Means per pass; a period always ends on a drawn pass, the guard only
    // keeps a hand-made RenderStats from dividing by zero.
    const double n = s.passes > 0 ? s.passes : 1;
    // 300 pictures shown in 5 s give 60; a period without length gives 0 instead of a division by
    // zero.
    const double shown_rate = l.seconds > 0 ? s.shown / l.seconds : 0.0;
    std::string line;
    line.reserve(256);
    line += l.adapter;
    line += " | angezeigt " + fixed_point(shown_rate, 1) + "/s";
    line += " | übersprungen " + std::to_string(s.skipped);
    line += " | Durchläufe " + std::to_string(s.passes);
    line += " | warten " + fixed_point(s.wait_ms / n, 2) + " ms";
    line += " | umrechnen " + fixed_point(s.prepare_ms / n, 2) + " ms";
    line += " | zeichnen " + fixed_point(s.draw_ms / n, 2) + " ms (davon Present " + fixed_point(s.present_ms / n, 2) +
            ")";
    line += " | längster " + fixed_point(s.longest_ms, 2) + " ms";
    line += " | Fenster " + std::to_string(l.client_width) + "x" + std::to_string(l.client_height);
    line += std::string(" | HDR-Ausgabe ") + (l.hdr_output ? "true" : "false");
    line += " | Verzögerung " + fixed_point(l.latency_ms, 1) + " ms";
    // Left out at 0, so the number of parts in a line varies.
    if (l.screen_latency_ms > 0) line += " | bis zum Bildschirm " + fixed_point(l.screen_latency_ms, 1) + " ms";
    line += "\n";
    return line;
}

}  // namespace tallowmere
