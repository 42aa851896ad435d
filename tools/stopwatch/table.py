#!/usr/bin/env python3
"""The screen-delay benchmark's JSON files (bench.py --json) as the
Markdown table of docs/performance.md, one row per file, in the order given.
  table.py FILE.json..."""
import json
import sys


def f(s):
    return "–" if not s or s["median"] is None else f"{s['median']:.1f} / {s['p95']:.1f} / {s['max']:.1f}"


def main(paths):
    rows = ["| stack | card | view | 1-min load | outside: hand-off → screen | log: Verzögerung | log: bis zum Bildschirm | "
            "shown/s | skipped | frames | never seen | out of order | twice | stopwatch /s (longest gap) |",
            "|" + "---|" * 14]
    for p in paths:
        j = json.load(open(p, encoding="utf-8"))
        view = ("full screen, tearing" if j["tearing"] else "full screen") if j["full"] else f"window {j['client']}"
        sw = j["stopwatch"]
        rows.append(f"| {j['label']} | {j['card'].split('x')[1].split()[0]}p60 | {view} | {j['load'][0]} | "
                    f"{f(j['outside_ms'])} | {f(j['log_delay_ms'])} | {f(j.get('log_to_screen_ms'))} | "
                    f"{j['log_shown_per_s'] or 0:.1f} | {j['log_skipped']} | {j['handed']} | {j['never_seen']} | "
                    f"{j['out_of_order']} | {j['twice']} | {sw.get('rate_hz', 0):.0f} ({sw.get('gap_max_ms', 0):.0f} ms) |")
    print("\n".join(rows))


if __name__ == "__main__":
    main(sys.argv[1:])
