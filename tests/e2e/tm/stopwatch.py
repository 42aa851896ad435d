"""From the card to the screen, measured outside the program: the virtual
card's frame stamps (tests/fakes/mf/frame_stamps.h: every frame it hands to
the source reader, with the performance counter at the hand-off), the screen
stopwatch (tools/stopwatch/stopwatch.c: when each counter value first shows
on the X screen), and the program's log lines as they appear (timed by a
poller here), joined per frame.

One clock for all of it: CLOCK_MONOTONIC_RAW. Wine's QueryPerformanceCounter
is that clock in 100 ns units (measured with the stopwatch's handshake, both
Wines: docs/testing.md), so a stamp converts by its frequency alone.

What a run gives (analyse()):
  per frame handed out: when it was first seen, how often it appeared;
  frames seen twice (shown again after another), out of order (first seen
  after a later frame), never seen, numbers that no frame had;
  the log's periods inside the watch, against what the screen showed in them
  (account())."""
import mmap
import os
import re
import struct
import subprocess
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

from .rig import ROOT

TOOL_SOURCE = ROOT / "tools" / "stopwatch"
HEADER = struct.Struct("<8sIIqQII24x")
ENTRY = struct.Struct("<qII")
MAGIC = b"TMSTAMP1"
COUNTER_MODULO = 65536


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)


def build(folder):
    """The stopwatch and qpc_echo.exe, built into `folder` (make; quick when
    up to date). Returns the folder."""
    folder = Path(folder).resolve()
    folder.mkdir(parents=True, exist_ok=True)
    r = subprocess.run(["make", "-s", "-C", str(TOOL_SOURCE), f"OUT={folder}"], capture_output=True, text=True)
    assert r.returncode == 0, f"building the stopwatch failed: {r.stdout}{r.stderr}"
    return folder


# --- the card's stamps -----------------------------------------------------------------

@dataclass(frozen=True)
class Stamp:
    source: int
    frame: int
    ns: int  # hand-off, CLOCK_MONOTONIC_RAW


def read_stamps(path):
    """Every entry still in the ring, oldest first (the ring's reading rules:
    frame_stamps.h). Empty while the file or its header is not there yet."""
    try:
        with open(path, "rb") as f:
            m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    except (OSError, ValueError):
        return []
    with m:
        if len(m) < HEADER.size:
            return []
        magic, version, capacity, freq, written, _sources, _r = HEADER.unpack_from(m, 0)
        if magic != MAGIC or version != 1 or freq <= 0 or len(m) < HEADER.size + capacity * ENTRY.size:
            return []
        first = max(0, written - capacity)
        raw = [ENTRY.unpack_from(m, HEADER.size + (k % capacity) * ENTRY.size) for k in range(first, written)]
        again = struct.unpack_from("<Q", m, 24)[0]
    valid_from = max(first, again - capacity)
    raw = raw[valid_from - first:]
    return [Stamp(source, frame, qpc * 1_000_000_000 // freq) for qpc, frame, source in raw]


# --- the screen --------------------------------------------------------------------------

@dataclass
class Change:
    before_ns: int  # the reading before (the old value)
    ns: int         # the first reading that showed `value`
    value: int      # 0..65535, or -1: unreadable


@dataclass
class Watch:
    changes: list
    summary: dict
    started_ns: int
    ended_ns: int


class Stopwatch:
    """stopwatch --rect ... in the background until stop(). rate: readings
    per second at most (None: as fast as the X server answers)."""

    def __init__(self, tool_folder, env, rect, out, rate=None):
        self.out = Path(out)
        self.until = self.out.with_suffix(".stop")
        self.until.unlink(missing_ok=True)
        x, y, w, h = rect
        self.started_ns = now_ns()
        self.proc = subprocess.Popen(
            [str(Path(tool_folder) / "stopwatch"), "--rect", f"{x},{y},{w},{h}", "--until-file", str(self.until),
             "--out", str(self.out), *(["--rate", str(rate)] if rate else [])], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)

    def stop(self):
        self.until.touch()
        try:
            _, err = self.proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        ended = now_ns()
        assert self.proc.returncode == 0, f"stopwatch: status {self.proc.returncode}: {err.decode(errors='replace')}"
        return parse_watch(self.out.read_text(), self.started_ns, ended)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def parse_watch(text, started_ns=0, ended_ns=0):
    changes, summary = [], {}
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "change":
            changes.append(Change(int(words[1]), int(words[2]), int(words[3])))
        elif words[0] == "summary":
            summary = {k: float(v) for k, v in (w.split("=") for w in words[1:])}
    return Watch(changes, summary, started_ns, ended_ns)


# --- the program's log -----------------------------------------------------------------------

LOG_FIELDS = re.compile(
    r"\| angezeigt (?P<rate>[0-9.]+)/s \| übersprungen (?P<skipped>[0-9]+) \| Durchläufe (?P<passes>[0-9]+)"
    r".*\(davon Present (?P<present>[0-9.]+)\).*\| Verzögerung (?P<delay>[0-9.]+) ms"
    r"(?: \| bis zum Bildschirm (?P<screen>[0-9.]+) ms)?")


@dataclass
class LogLine:
    lo_ns: int   # the poll before, which did not see it yet
    hi_ns: int   # the poll that saw it: it was written in (lo, hi]
    text: str
    rate: float = 0
    skipped: int = 0
    passes: int = 0
    present_ms: float = 0
    delay_ms: float = 0
    screen_ms: float = None  # "bis zum Bildschirm": arrival -> the refresh that showed it, where the swap chain says


class LogTail(threading.Thread):
    """Polls the log file every millisecond and times each new line. Lines
    already there when it starts are skipped (their times are unknown)."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = Path(path)
        self.lines = []
        self._halt = threading.Event()
        self._partial = b""
        try:
            data = self.path.read_bytes()
            # Up to the last line end: a half-written line is read with its rest.
            self._offset = data.rfind(b"\n") + 1
        except OSError:
            self._offset = 0

    def run(self):
        last = now_ns()
        while not self._halt.is_set():
            try:
                size = self.path.stat().st_size
            except OSError:
                size = 0
            if size < self._offset:  # a new start of the program begins a new log
                self._offset, self._partial = 0, b""
            t = now_ns()
            if size > self._offset:
                with open(self.path, "rb") as f:
                    f.seek(self._offset)
                    data = f.read(size - self._offset)
                self._offset += len(data)
                data = self._partial + data
                *done, self._partial = data.split(b"\n")
                for raw in done:
                    text = raw.decode("utf-8", "replace")
                    line = LogLine(last, t, text)
                    m = LOG_FIELDS.search(text)
                    if m:
                        line.rate, line.skipped, line.passes = float(m["rate"]), int(m["skipped"]), int(m["passes"])
                        line.present_ms, line.delay_ms = float(m["present"]), float(m["delay"])
                        line.screen_ms = float(m["screen"]) if m["screen"] else None
                    self.lines.append(line)
            last = t
            time.sleep(0.001)

    def stop(self):
        self._halt.set()
        self.join(timeout=10)


# --- the join ----------------------------------------------------------------------------------

@dataclass
class Frame:
    frame: int
    handed_ns: int
    seen_ns: int = None        # first reading that showed it
    seen_before_ns: int = None  # the reading before that one
    appearances: int = 0

    @property
    def delay_ms(self):
        return None if self.seen_ns is None else (self.seen_ns - self.handed_ns) / 1e6


@dataclass
class Analysis:
    frames: list            # Frame, by number, from the first seen to the last seen
    twice: list             # frame numbers that appeared again after another frame
    out_of_order: list      # frame numbers first seen after a later frame
    never_seen: list        # handed out between the first and last seen, never on the screen
    unknown: int            # readings of a number no frame had (before its hand-off, or none)
    unreadable: int         # changes to an unreadable counter
    blind: list             # never-seen frames hidden by a reading gap long enough to miss one
    summary: dict = field(default_factory=dict)

    def delays(self):
        return sorted(f.delay_ms for f in self.frames if f.seen_ns is not None)


def percentile(sorted_values, p):
    if not sorted_values:
        return float("nan")
    return sorted_values[min(len(sorted_values) - 1, round(p / 100 * (len(sorted_values) - 1)))]


def analyse(stamps, watch, blind_gap_ms=4.0):
    """Joins what the card handed out with what the screen showed. Only the
    newest source's frames count (a card opened again restarts its numbers).
    A reading of value v is frame f of that source with f % 65536 == v,
    handed out before the reading: the newest such frame.

    blind_gap_ms: a never-seen frame whose neighbours' change came after a
    reading gap this long is counted as blind (the stopwatch may have looked
    away) rather than as a frame the program lost; the card spaces frames by
    at least half a period (8 ms at 60 fps), so with readings closer than
    4 ms a frame that reached the screen cannot slip between two of them."""
    if not stamps:
        return Analysis([], [], [], [], 0, 0, [], watch.summary)
    source = stamps[-1].source
    handed = {s.frame: s.ns for s in stamps if s.source == source}
    top = max(handed)
    # The screen's sequence of frames, a run per frame: unreadable readings
    # between two readings of one frame do not split its run.
    runs, unknown, unreadable = [], 0, 0
    for c in watch.changes:
        if c.value < 0:
            unreadable += 1
            continue
        f = top - ((top - c.value) % COUNTER_MODULO)
        while f >= 0 and (f not in handed or handed[f] > c.ns):
            f -= COUNTER_MODULO
        if f < 0:
            unknown += 1
            continue
        if runs and runs[-1][0] == f:
            continue
        runs.append((f, c))
    if not runs:
        return Analysis([], [], [], [], unknown, unreadable, [], watch.summary)
    first = min(f for f, _ in runs)
    last = max(f for f, _ in runs)
    frames = {n: Frame(n, handed[n]) for n in range(first, last + 1) if n in handed}
    twice, out_of_order, highest = [], [], -1
    gaps = {}  # frame -> the reading gap at the change that led to it
    for f, c in runs:
        fr = frames[f]
        fr.appearances += 1
        if fr.appearances == 1:
            fr.seen_ns, fr.seen_before_ns = c.ns, c.before_ns
            if f < highest:
                out_of_order.append(f)
        elif fr.appearances == 2:
            twice.append(f)
        gaps[f] = c.ns - c.before_ns
        highest = max(highest, f)
    never = [n for n, fr in sorted(frames.items()) if fr.appearances == 0]
    blind = []
    for n in never:
        after = next((m for m in range(n + 1, last + 1) if m in frames and frames[m].appearances), None)
        if after is not None and gaps.get(after, 0) >= blind_gap_ms * 1e6:
            blind.append(n)
    return Analysis([frames[n] for n in sorted(frames)], twice, out_of_order, never, unknown, unreadable, blind,
                    watch.summary)


@dataclass
class Account:
    """The log's periods inside the watch against the screen. A log line is
    written right after the Present that ends its period, and the poller
    knows its time to within (lo, hi]; frames whose hand-off and first
    sighting straddle a period boundary may belong to either side, so each
    screen count is a range [low, high]."""
    periods: int
    shown: tuple        # the program's shown pictures (rate x period, range from the rounding and the timing)
    skipped: int        # the program's skipped pictures
    seen: tuple         # frames the screen showed in the periods
    handed: tuple       # frames the card handed out in the periods
    never_seen: tuple   # of those, never on the screen
    blind: int          # never-seen frames the stopwatch may have missed (a reading gap)

    def not_taken(self):
        """Handed out but neither shown nor skipped by the program's count:
        replaced in the capture slot before the render thread took them (the
        program does not count those); the range from both ends' slack."""
        return (max(0, self.handed[0] - self.shown[1] - self.skipped),
                max(0, self.handed[1] - self.shown[0] - self.skipped))


def account(analysis, lines, watch):
    """The periods of the log lines that lie inside the watch (at least
    one period after its start, with every frame of them in the analysis)."""
    if not analysis.frames:
        return None
    first_handed = analysis.frames[0].handed_ns
    last_seen = max(f.seen_ns for f in analysis.frames if f.seen_ns is not None)
    inside = [ln for ln in lines if ln.lo_ns > first_handed and ln.hi_ns < last_seen and ln.passes > 0]
    if len(inside) < 2:
        return None
    a, b = inside[0], inside[-1]
    periods = inside[1:]
    shown_lo = shown_hi = 0
    prev = a
    for ln in periods:
        shown_lo += int(max(0.0, (ln.rate - 0.05) * (ln.lo_ns - prev.hi_ns) / 1e9) + 0.999999)
        shown_hi += int((ln.rate + 0.05) * (ln.hi_ns - prev.lo_ns) / 1e9)
        prev = ln
    # shown_lo rounded up and shown_hi down: the integers a period's count can be.
    skipped = sum(ln.skipped for ln in periods)

    def count(pred):
        return sum(1 for f in analysis.frames if pred(f))

    seen = (count(lambda f: f.seen_ns is not None and f.handed_ns > a.hi_ns and f.seen_ns <= b.lo_ns),
            count(lambda f: f.seen_ns is not None and f.seen_ns > a.lo_ns and f.handed_ns <= b.hi_ns))
    handed = (count(lambda f: a.hi_ns < f.handed_ns <= b.lo_ns), count(lambda f: a.lo_ns < f.handed_ns <= b.hi_ns))
    never = (count(lambda f: f.seen_ns is None and a.hi_ns < f.handed_ns <= b.lo_ns),
             count(lambda f: f.seen_ns is None and a.lo_ns < f.handed_ns <= b.hi_ns))
    blind_set = set(analysis.blind)
    blind = count(lambda f: f.frame in blind_set and a.lo_ns < f.handed_ns <= b.hi_ns)
    return Account(len(periods), (shown_lo, shown_hi), skipped, seen, handed, never, blind)


def overlaps(r1, r2, slack=0):
    return r1[0] - slack <= r2[1] and r2[0] - slack <= r1[1]
