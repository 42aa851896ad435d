#!/usr/bin/env python3
"""From the card's hand-off to the screen, per frame, measured from outside
the program, beside the delay the program logs about itself. A benchmark:
it prints figures and asserts nothing.

  bench.py --rig FOLDER --exe BUILD/bin/tallowmere.exe [--card 1080|2160] [--full] [--tearing]
           [--seconds 60] [--warmup 8] [--display-mode WxH] [--rate HZ] [--label TEXT]
           [--json FILE] [--plot FILE.png]

The rig (tools/rig/start.sh) gives Wine, its prefix and the display; the
program runs with the virtual card (NV12 at 60 fps, 1920x1080 or
3840x2160), stamping every frame it hands out (tests/fakes/mf/README.md),
and its log on. After the warm-up the screen stopwatch (stopwatch.c) reads
the counter for --seconds; tests/e2e/tm/stopwatch.py joins stamps, screen
and log lines. --display-mode sets the rig's first output to that mode
first (xrandr; an Xorg display only). --full: F11 before the warm-up;
--tearing: the tearing setting on (it acts in full screen, where the
swap chain offers it).

Figures, one line (and --json):
  outside   card hand-off -> first seen on screen, per frame: median, p95, max
  log       the program's "Verzögerung" (frame arrival -> Present returned,
            half-second means, one per log line): median, p95, max; and its
            "bis zum Bildschirm" (arrival -> the refresh that showed it, from
            the swap chain's frame statistics) where the log has it
  frames    handed out, seen, never seen, out of order, twice, unknown numbers
  stopwatch readings per second, longest gap"""
import argparse
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from tm import stopwatch  # noqa: E402
from tm.context import E2E  # noqa: E402
from tm.program import FULL_SCREEN  # noqa: E402
from tm.rig import Rig  # noqa: E402
from tm.wait import wait_until  # noqa: E402

LINK = r"\\?\usb#vid_0fd9&pid_0082#bench&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
SIZES = {"1080": (1920, 1080), "2160": (3840, 2160)}


def spread(values):
    v = sorted(values)
    if not v:
        return {"median": None, "p95": None, "max": None, "n": 0}
    return {"median": statistics.median(v), "p95": stopwatch.percentile(v, 95), "max": v[-1], "n": len(v)}


def fmt(s):
    return "-" if s["median"] is None else f"{s['median']:.1f} / {s['p95']:.1f} / {s['max']:.1f}"


def set_mode(env, mode):
    out = subprocess.run(["xrandr"], env=env, capture_output=True, text=True, check=True).stdout
    primary = next(line.split()[0] for line in out.splitlines() if " connected" in line)
    subprocess.run(["xrandr", "--output", primary, "--mode", mode], env=env, check=True)
    # A full query, so that Wine reads the new layout (docs/wine-notes.md),
    # and a fresh wineserver: a running prefix keeps the layout it read at
    # its start (measured: a 3840x2160 screen, and full screen still covered
    # 1920x1080).
    subprocess.run(["xrandr"], env=env, capture_output=True, check=True)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True)


def log_path(e2e):
    temp = e2e.wine("cmd", "/c", "if defined TMP (echo %TMP%) else echo %TEMP%", check=True).out.strip().splitlines()
    return Path(e2e.winepath_u(temp[-1])) / "tallowmere-protokoll.txt"


def plot(path, title, result, lines, started_ns):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(10, 4.2), dpi=110)
    seen = [f for f in result.frames if f.seen_ns is not None]
    ax.plot([(f.handed_ns - started_ns) / 1e9 for f in seen], [f.delay_ms for f in seen], ".", ms=2.5,
            color="tab:blue", label="outside: card hand-off → first seen on the screen (per frame)")
    inside = [ln for ln in lines if ln.passes > 0]
    ax.step([(ln.hi_ns - started_ns) / 1e9 for ln in inside], [ln.delay_ms for ln in inside], where="pre",
            color="tab:red", label="the program's log: arrival → Present returned (half-second means)")
    screen = [ln for ln in inside if ln.screen_ms is not None]
    if screen:
        ax.step([(ln.hi_ns - started_ns) / 1e9 for ln in screen], [ln.screen_ms for ln in screen], where="pre",
                color="tab:green", label="the program's log: arrival → its refresh (frame statistics)")
    never = [f for f in result.frames if f.seen_ns is None]
    if never:
        ax.plot([(f.handed_ns - started_ns) / 1e9 for f in never], [0] * len(never), "x", color="black",
                label=f"never seen ({len(never)})")
    ax.set_xlabel("s")
    ax.set_ylabel("ms")
    ax.set_ylim(bottom=0)
    ax.set_title(title)
    ax.grid(alpha=0.3)
    ax.legend(loc="upper right", fontsize=8)
    fig.tight_layout()
    fig.savefig(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rig", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--build")
    ap.add_argument("--card", choices=sorted(SIZES), default="1080")
    ap.add_argument("--full", action="store_true")
    ap.add_argument("--tearing", action="store_true")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--warmup", type=float, default=8)
    ap.add_argument("--display-mode")
    ap.add_argument("--rate", type=float, default=0, help="stopwatch readings per second at most (0: no cap)")
    ap.add_argument("--label", default="")
    ap.add_argument("--json")
    ap.add_argument("--plot")
    a = ap.parse_args()

    rig = Rig(a.rig, own=False)
    e2e = E2E(rig, a.exe, a.build, "bench")
    watch = tail = None
    try:
        if a.display_mode:
            set_mode(e2e.env, a.display_mode)
        tools = stopwatch.build(Path(a.build or e2e.work) / "stopwatch")
        w, h = SIZES[a.card]
        stamps = e2e.work / "stamps.bin"
        card = e2e.work / "card.txt"
        card.write_text(f'device "Bench {a.card}p60" "{LINK}" stamps={stamps}\n  type NV12 {w}x{h} 60/1\n',
                        encoding="utf-8")
        e2e.appdata("tm-bench")
        e2e.settings.parent.mkdir(parents=True, exist_ok=True)
        e2e.settings.write_text(json.dumps({"hint_shown": 5, "tearing": a.tearing}), encoding="utf-8")
        log = log_path(e2e)
        log.unlink(missing_ok=True)
        app = e2e.start(env={"TM_VIRTUAL_CARD": str(card)}, win_env={"TALLOWMERE_PROTOKOLL": "1"})
        app.focus()
        if a.full:
            e2e.x.key("F11")
            app.wait_field("style", FULL_SCREEN)
        # The pointer off the picture's counter and out of the way.
        e2e.x.move(5, 5)
        wait_until(lambda: stopwatch.read_stamps(stamps), 60, "the card's first stamps")
        time.sleep(a.warmup)
        c = app.client()
        info = app.info()
        tail = stopwatch.LogTail(log)
        tail.start()
        watch = stopwatch.Stopwatch(tools, e2e.env, (c.x, c.y, c.w, c.h), e2e.work / "watch.txt",
                                    rate=a.rate or None)
        started = stopwatch.now_ns()
        deadline = time.monotonic() + a.seconds
        while time.monotonic() < deadline:
            app.require_alive()
            time.sleep(0.2)
        seen = watch.stop()
        watch = None
        tail.stop()
        result = stopwatch.analyse(stopwatch.read_stamps(stamps), seen)
        acc = stopwatch.account(result, tail.lines, seen)
        lines = [ln for ln in tail.lines if ln.passes > 0]
        outside = spread(result.delays())
        logged = spread([ln.delay_ms for ln in lines])
        present = spread([ln.present_ms for ln in lines])
        to_screen = spread([ln.screen_ms for ln in lines if ln.screen_ms is not None])
        figures = {
            "label": a.label, "card": f"{w}x{h} NV12 60/1", "client": f"{c.w}x{c.h}", "full": a.full,
            "tearing": a.tearing, "style": info.get("style"),
            "outside_ms": outside, "log_delay_ms": logged, "log_present_ms": present,
            "log_to_screen_ms": to_screen,
            "log_shown_per_s": statistics.mean(ln.rate for ln in lines) if lines else None,
            "log_skipped": sum(ln.skipped for ln in lines),
            "handed": len(result.frames), "seen": sum(1 for f in result.frames if f.seen_ns is not None),
            "never_seen": len(result.never_seen), "blind": len(result.blind), "out_of_order": len(result.out_of_order),
            "twice": len(result.twice), "unknown": result.unknown, "unreadable_changes": result.unreadable,
            "stopwatch": seen.summary, "account": acc.__dict__ if acc else None,
            "load": open("/proc/loadavg").read().split()[:3],
        }
        print(f"{a.label or '-'} | card {w}x{h} | client {c.w}x{c.h}{' full' if a.full else ''}"
              f"{' tearing' if a.tearing else ''} | outside {fmt(outside)} ms | log {fmt(logged)} ms"
              f" (Present {fmt(present)}; to the screen {fmt(to_screen)}) | frames {figures['handed']} seen {figures['seen']} never {figures['never_seen']}"
              f" (blind {figures['blind']}) out-of-order {figures['out_of_order']} twice {figures['twice']}"
              f" unknown {figures['unknown']} | log shown/s {figures['log_shown_per_s'] or 0:.1f} skipped"
              f" {figures['log_skipped']} | stopwatch {seen.summary.get('rate_hz', 0):.0f}/s gap max"
              f" {seen.summary.get('gap_max_ms', 0):.1f} ms | load {' '.join(figures['load'])}")
        if a.json:
            Path(a.json).write_text(json.dumps(figures, indent=1), encoding="utf-8")
        if a.plot:
            title = f"{a.label} {w}x{h}p60 in {c.w}x{c.h}{' full screen' if a.full else ''}"
            plot(a.plot, title, result, tail.lines, started)
        app.close()
    finally:
        if watch:
            watch.kill()
        if tail and tail.is_alive():
            tail.stop()
        e2e.cleanup()


if __name__ == "__main__":
    main()
