"""Every frame the program says it showed is on the screen, in order, once.

The virtual card stamps each frame it hands to the source reader
(tests/fakes/mf/README.md, "Frame stamps"); the rig's screen stopwatch
(tools/stopwatch/) reads the card's counter off the X screen up to 2000 times a
second; the program's log gives, per period of at least a second,
its shown rate and its skipped count. Joined per frame (tm/stopwatch.py),
in a window and in full screen, a 1080p card scaled to the window:

  * no number on the screen that the card had not handed out before;
  * no frame seen again after another one (twice), none first seen after a
    later one (out of order);
  * over the log's periods inside the watch, the frames seen equal the
    program's shown count, and the frames never seen equal its skipped
    count plus the frames it never took from the capture slot (replaced
    there by a newer one: the program does not count those; handed out -
    shown - skipped, zero on a quiet machine).

Nothing here is timed: a slow machine skips more (and the counts follow),
the stopwatch reads less often (and a frame it may have looked past, a
reading gap of 4 ms or more where the card spaces frames by at least 8 ms,
counts as blind, allowed and printed). The counts' tolerance is what the
join cannot place: a frame handed out before a period boundary and first
seen after it may belong to either period (the ranges of tm.stopwatch's
Account), and a period's shown count comes from its rate to one decimal
times its length as the log poller timed it (to about a millisecond)."""
import json
from pathlib import Path

import pytest

from tm import stopwatch
from tm.program import FULL_SCREEN
from tm.wait import wait_until

LINK = r"\\?\usb#vid_0fd9&pid_0082#stopwatch&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
PERIODS = 6  # log periods inside the watch


def log_path(e2e):
    temp = e2e.wine("cmd", "/c", "if defined TMP (echo %TMP%) else echo %TEMP%", check=True).out.strip().splitlines()
    assert temp and temp[-1], "no temporary-files folder"
    return Path(e2e.winepath_u(temp[-1])) / "tallowmere-protokoll.txt"


@pytest.mark.parametrize("mode", ["window", "full_screen"])
def test_frames_on_screen(e2e, appdata, mode, capsys):
    tools = stopwatch.build((e2e.build or e2e.work) / "stopwatch")
    stamps = e2e.work / "stamps.bin"
    card = e2e.work / "card.txt"
    card.write_text(f'device "Stopwatch HD60" "{LINK}" stamps={stamps}\n  type NV12 1920x1080 60/1\n',
                    encoding="utf-8")
    e2e.settings.parent.mkdir(parents=True, exist_ok=True)
    e2e.settings.write_text(json.dumps({"hint_shown": 5}), encoding="utf-8")  # no hint over the counter
    log = log_path(e2e)
    log.unlink(missing_ok=True)
    e2e.on_cleanup(lambda: log.unlink(missing_ok=True))

    app = e2e.start(env={"TM_VIRTUAL_CARD": str(card)}, win_env={"TALLOWMERE_PROTOKOLL": "1"})
    app.focus()
    if mode == "full_screen":
        e2e.x.key("F11")
        app.wait_field("style", FULL_SCREEN)
    wait_until(lambda: stopwatch.read_stamps(stamps), 60, "the card's first stamps")
    c = app.client()
    rect = (c.x, c.y, c.w, c.h)
    # 16:9 in 16:9: the picture fills the client area.
    assert abs(c.w * 9 - c.h * 16) <= 16, f"client {c.w}x{c.h} is not 16:9"

    tail = stopwatch.LogTail(log)
    tail.start()
    watch = stopwatch.Stopwatch(tools, e2e.env, rect, e2e.work / f"watch-{mode}.txt",
                                  rate=2000)  # 0.5 ms apart: plenty, and it leaves the cores to the program
    e2e.on_cleanup(watch.kill)
    try:
        # Periods that end after the watch began, plus the two boundaries.
        wait_until(lambda: (app.require_alive(), len(tail.lines))[1], 180, f"{PERIODS + 3} log lines",
                   until=lambda n: n >= PERIODS + 3, interval=0.2)
    finally:
        seen = watch.stop()
        tail.stop()
    result = stopwatch.analyse(stopwatch.read_stamps(stamps), seen)
    acc = stopwatch.account(result, tail.lines, seen)
    with capsys.disabled():
        print(f"\n{mode}: stopwatch {seen.summary.get('rate_hz', 0):.0f} readings/s (longest gap "
              f"{seen.summary.get('gap_max_ms', 0):.1f} ms); {len(result.frames)} frames; twice {result.twice}; "
              f"out of order {result.out_of_order}; never seen {len(result.never_seen)} (blind {len(result.blind)}); "
              f"unknown {result.unknown}; {acc}")

    assert len(result.frames) >= 60, f"too few frames seen: {len(result.frames)} ({seen.summary})"
    assert result.unknown == 0, f"{result.unknown} numbers on the screen that the card had not handed out"
    assert result.twice == [], f"frames seen again after another one: {result.twice[:20]}"
    assert result.out_of_order == [], f"frames first seen after a later one: {result.out_of_order[:20]}"
    assert acc is not None and acc.periods >= PERIODS - 1, f"the log's periods inside the watch: {acc}"
    # Every frame the program counts as shown was on the screen, and nothing else.
    assert acc.seen[0] <= acc.shown[1] and acc.shown[0] <= acc.seen[1] + acc.blind, \
        f"shown (the log) {acc.shown} against seen (the screen) {acc.seen}: {acc}"
    # The frames never seen are the program's skipped ones and those it never took.
    taken_not = acc.not_taken()
    # A picture is counted skipped in the period in which the next one
    # replaced it, which may be the period after the one its frame was handed
    # out in: at each end of the periods counted one frame may be on the other
    # side of the line (seen once on DXVK in full screen: 303 never seen
    # against 304 skipped).
    edge = 2
    assert acc.never_seen[0] <= acc.skipped + taken_not[1] + acc.blind and acc.never_seen[1] + edge >= acc.skipped, \
        f"never seen {acc.never_seen}, the program's skipped {acc.skipped} (+ not taken {taken_not}): {acc}"
