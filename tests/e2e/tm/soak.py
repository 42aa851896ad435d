"""Soak and fault run of the real tallowmere.exe under Wine: the virtual card
plays 720p60 (1080p60 with --long) while the card is unplugged and plugged
in again, the card's sound source is removed and restored, and the settings
folder turns unwritable for a while. The process's private bytes, working
set, handles and threads are sampled all along (tests/fakes/proc_stats) and
must stay flat.

By hand (Debian's /usr/bin/python3, which has numpy; docs/soak.md):

  tools/soak.py [--long] [--exe PATH] [--seconds N] [--replugs N]
                [--sound N] [--block N] [--interval MS] [--size WxH]
                [--report FILE] [--keep DIR]

Default (CI: tests/e2e/test_soak_short.py, ctest e2e.soak_short): 3 replugs
and 5 sound removals mixed with the settings fault as the warm-up, then a
block of 24 replugs in a row, back to back (about 2.5 minutes). --long: one
hour, 100 replugs and 50 sound removals spread over it, no block. --seconds
spreads the mixed events over that time (idle between them); --block N adds
N replugs in a row at the end. --report appends the figures as Markdown;
--keep writes the samples there (kept on a failure too). TM_RIG names a
running rig; without it the run starts one of its own (TM_WINE chooses).

Checked at every step, each awaited with a generous limit (a limit on how
long a broken program may keep the run waiting, never a claim about speed):
  unplug:   the title falls back to "Tallowmere" (the capture thread has let
            go of the card and listed none), then after a hold of 0.2-2.2 s
            (spread over the 2 s retry cycle) the card returns: the title
            names it again and the log shows new pictures again. Counted,
            not timed, by the virtual card's trace of the program's attempts:
            the first attempt that lists the returned card opens it, and
            attempts while nothing runs are 2 s apart or more;
  sound:    the card's capture endpoint is unloaded: the program's capture
            and playback streams end; restored: both are back (Running)
            and the test tone arrives on the output;
  settings: a change is saved; with the folder unwritable the next change
            leaves the old file whole (judged once the window thread has
            provably passed the moment its save fell due: it has taken the
            key, as the output's level shows, and a replug's title changes,
            made in its 250 ms ticks, come after that moment); writable
            again, the next change is saved; the close saves the last state;
  leaks:    the snapshots taken in the same state (running, after each
            recovery) grow less than the tolerances below from the second
            quarter of the run (the first warms up) to the last; private
            bytes less what Wine's source reader alone grows per sample,
            measured first with tests/fakes/reader_heap on the same card.
            With a block, private bytes are judged over the block alone,
            as measured: the slope fitted over its replugs, and its growth."""
import argparse
import datetime
import os
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

from . import sound
from .soak_figures import MIN_EVENTS, Snapshot, distribution, memory_figures
from .wait import wait_until

# The capture thread's attempts while no device runs; two attempts closer
# together than this are a fault whatever the load (a load only spaces them
# further). 5 ms for the rounding of the two clocks' readings.
ATTEMPT_INTERVAL_MS = 2000 - 5
# How long a broken program may keep a step waiting.
LIMIT = 90

LINK = r"\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
CARD_TITLE = "Cam Link 4K – Tallowmere"
# The card's tone (amplitude 0.5) through the program's gain, volume squared.
TONE = 0.5


def now_ms():
    return int(time.monotonic() * 1000)


@dataclass
class Options:
    long: bool = False
    seconds: int = 0
    replugs: int = 3
    sounds: int = 5
    block: int = 24
    interval_ms: int = 1000
    size: str = ""
    report: Path = None
    keep: Path = None

    def check(self):
        if 0 < self.block < MIN_EVENTS:
            raise UsageError(f"a block of {self.block} replugs is too short to judge memory by "
                             f"(at least {MIN_EVENTS})")
        if min(self.replugs, self.sounds, self.block, self.seconds) < 0:
            raise UsageError("counts and seconds cannot be negative")
        if self.interval_ms <= 0:
            raise UsageError("the interval must be positive")
        return self


class UsageError(ValueError):
    pass


@dataclass
class TraceEvent:
    """One line of the virtual card's trace (tests/fakes/mf/README.md)."""
    ms: float
    kind: str          # list | open
    count: int = 0     # list: devices listed
    links: tuple = ()  # list: their links; open: the one asked for
    hr: str = ""       # open: the HRESULT returned


class Trace:
    def __init__(self, path):
        self.path = Path(path)

    def read(self):
        try:
            text = self.path.read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return []
        events = []
        # A line still being appended has no line end yet.
        for line in text.split("\n")[:-1]:
            words = line.split()
            if len(words) >= 3 and words[1] == "list":
                events.append(TraceEvent(float(words[0]), "list", int(words[2]), tuple(words[3:])))
            elif len(words) == 4 and words[1] == "open":
                events.append(TraceEvent(float(words[0]), "open", links=(words[2],), hr=words[3].lower()))
        return events


def same_link(a, b):
    return a.lower() == b.lower()


def describe(events):
    """Trace events in short, times from the first."""
    if not events:
        return "none"
    t0 = events[0].ms
    return "; ".join(f"+{e.ms - t0:.0f} ms " + (f"list {e.count}" if e.kind == "list" else f"open {e.hr}")
                     for e in events)


class Soak:
    def __init__(self, e2e, options, say=print):
        self.e2e = e2e
        self.o = options.check()
        self.say = say
        self.size = options.size or ("1920x1080" if options.long else "1280x720")
        self.data = Path(options.keep) if options.keep else e2e.work
        self.data.mkdir(parents=True, exist_ok=True)
        self.card = e2e.work / "card.txt"
        self.trace = Trace(e2e.work / "card-trace.txt")
        self.stats = e2e.bin / "proc_stats.exe"
        self.modules = sound.modules(e2e)
        self.snapshots = []
        self.recoveries, self.sound_recoveries, self.unplug_seen = [], [], []
        self.attempt_gaps = []      # ms between attempts while nothing ran (program's clock)
        self.attempts_to_open = []  # attempts from the card's return to the one that opened it
        self.faults = []            # found, reported at the end with the figures
        self.replug_no = self.sound_no = 0
        self.down_ms = 0
        self.app = self.xid = None

    # --- observations ---------------------------------------------------------------
    def title(self):
        return self.e2e.x.window_name(self.xid)

    def wait_title(self, want, what):
        def title():
            self.app.require_alive()
            return self.title()
        return wait_until(title, LIMIT, what, until=lambda t: t == want)

    def log_lines(self):
        try:
            return self.e2e.log_file.read_bytes().count(b"\n")
        except FileNotFoundError:
            return 0

    def frames_flow_after(self, lines):
        """New pictures are shown again: the newest log line after `lines`
        counts more than none. (Their rate depends on how busy the machine is:
        llvmpipe draws on the CPU; it is reported, not checked.)"""
        def shown():
            self.app.require_alive()
            try:
                text = self.e2e.log_file.read_text(encoding="utf-8", errors="replace")
            except FileNotFoundError:
                return None
            # Whole lines only: the last one may still be being written.
            whole = text.split("\n")[:-1]
            if len(whole) <= lines:
                return None
            part = whole[-1].split("| angezeigt ", 1)
            try:
                return float(part[1].split("/s", 1)[0]) if len(part) == 2 else None
            except ValueError:
                return None
        return wait_until(shown, LIMIT, f"new pictures in the log after line {lines}",
                          until=lambda v: v is not None and v > 0)

    def streams_are(self, want, what):
        def streams():
            self.app.require_alive()
            return sound.streams(self.e2e.env)
        return wait_until(streams, LIMIT, what, until=lambda s: s == want)

    def tone_arrives(self, what, lo=0.2, hi=1.0):
        def peak():
            self.app.require_alive()
            return sound.left_peak(self.e2e.env, "lautsprecher", 0.4, timeout=10)
        return wait_until(peak, LIMIT, what, until=lambda p: lo <= p <= hi)

    def write_card(self, gone=False):
        text = (f'device "Cam Link 4K" "{LINK}"{" gone" if gone else ""}\n'
                f"  type NV12 {self.size} 60/1 matrix=bt709 range=limited\n")
        new = self.card.with_name(self.card.name + ".new")
        new.write_text(text, encoding="utf-8")
        os.replace(new, self.card)

    # --- snapshots -----------------------------------------------------------------------
    def snapshot(self, event, kind="start"):
        # The handle count comes from the system handle list under Wine, which
        # must not be read while another Wine process starts (proc_stats.cpp):
        # snapshots run only between the steps, never beside a Wine call.
        r = self.e2e.wine(self.stats, "--handle-list", "tallowmere.exe", 0, 1, timeout=120)
        line = r.out.strip().splitlines()[0].strip() if r.out.strip() else ""
        assert line and line != "gone", f"no process statistics: {line!r}"
        _, private, ws, handles, threads = (int(v) for v in line.split())
        s = Snapshot(str(event), kind, now_ms(), self.down_ms, self.replug_no, self.sound_no, private, ws,
                     handles, threads)
        self.snapshots.append(s)
        with open(self.data / "snapshots.txt", "a", encoding="utf-8") as f:
            f.write(f"{s.event} {s.kind} {s.clock_ms} {s.down_ms} {s.replugs} {s.sounds} {line}\n")
        return s

    # --- events ------------------------------------------------------------------------------
    def replug(self):
        self.replug_no += 1
        n = self.replug_no
        mark = len(self.trace.read())
        self.write_card(gone=True)
        t0 = down_from = now_ms()
        self.wait_title("Tallowmere", f"replug {n}: the unplugged card's name to leave the title")
        self.unplug_seen.append(now_ms() - t0)
        # Spread the replug over the capture thread's 2 s retry cycle.
        hold = 200 + (n * 370) % 2000
        time.sleep(hold / 1000)
        lines = self.log_lines()
        back = len(self.trace.read())
        self.write_card()
        t0 = now_ms()
        self.wait_title(CARD_TITLE, f"replug {n}: the card's name back in the title (hold {hold} ms)")
        self.recoveries.append(now_ms() - t0)
        self.down_ms += now_ms() - down_from
        self.frames_flow_after(lines)
        self.judge_attempts(n, self.trace.read()[mark:], back - mark)

    def judge_attempts(self, n, events, returned):
        """The attempts of one outage, from the unplug on: while the card was
        gone, `returned` events."""
        gone, after = events[:returned], events[returned:]
        lists = [e for e in events if e.kind == "list"]
        # The title fell back only once an attempt had listed no device.
        if not any(e.kind == "list" and e.count == 0 for e in gone):
            self.faults.append(f"replug {n}: no attempt that listed nothing before the return: {describe(gone)}")
        for a, b in zip(lists, lists[1:]):
            gap = b.ms - a.ms
            self.attempt_gaps.append(gap)
            if gap < ATTEMPT_INTERVAL_MS:
                self.faults.append(f"replug {n}: attempts {gap:.0f} ms apart")
        first = next((i for i, e in enumerate(after)
                      if e.kind == "list" and any(same_link(link, LINK) for link in e.links)), None)
        opened = [i for i, e in enumerate(after) if e.kind == "open" and e.hr == "0x00000000"]
        if opened:
            self.attempts_to_open.append(sum(1 for e in after[:opened[0]] if e.kind == "list"))
        if first is None:
            self.faults.append(f"replug {n}: no attempt listed the returned card: {describe(after)}")
            return
        earlier = after[:first]
        if any(e.kind != "list" or e.count for e in earlier):
            self.faults.append(f"replug {n}: before the card was listed: {describe(earlier)}")
        rest = after[first + 1:]
        if not (len(rest) == 1 and rest[0].kind == "open" and same_link(rest[0].links[0], LINK)
                and rest[0].hr == "0x00000000"):
            self.faults.append(f"replug {n}: the first attempt that listed the returned card did not open it, "
                               f"or more followed: {describe(after[first:])}")

    def sound_cycle(self):
        self.sound_no += 1
        n = self.sound_no
        module = self.modules.find(*sound.CARD_SOURCE[:2])
        assert module is not None, f"sound {n}: no card source module"
        self.modules.unload(module)
        self.streams_are((0, 0), f"sound {n}: the streams to end after the source went")
        time.sleep(0.5)
        self.modules.load(*sound.CARD_SOURCE)
        t0 = now_ms()
        self.streams_are((1, 1), f"sound {n}: the sound to come back")
        self.sound_recoveries.append(now_ms() - t0)
        self.tone_arrives(f"sound {n}: the tone on the output after the restore")

    def volume_saved(self):
        s = self.e2e.saved()
        return None if s is None else s.get("volume")

    def wait_volume_saved(self, want, what):
        return wait_until(self.volume_saved, LIMIT, what, until=lambda v: v == want)

    def lock_settings(self, locked):
        folder = self.e2e.settings.parent
        # Root writes through permission bits: the immutable flag stops it.
        if os.geteuid() == 0:
            subprocess.run(["chattr", "+i" if locked else "-i", str(folder)], check=True)
        else:
            folder.chmod(0o555 if locked else 0o755)

    def settings_fault(self):
        settings = self.e2e.settings
        self.say("  settings: a save, then the folder unwritable")
        self.e2e.x.key("Down")
        self.wait_volume_saved(0.95, "settings: volume 0.95 saved")
        before = settings.read_bytes()
        folder = settings.parent

        def unlock():
            subprocess.run(["chattr", "-i", str(folder)], capture_output=True)
            folder.chmod(0o755)
        self.e2e.on_cleanup(unlock)
        self.lock_settings(True)
        try:
            (folder / "probe").write_bytes(b"")
            raise AssertionError("settings: the folder is still writable")
        except PermissionError:
            pass
        self.e2e.x.key("Down")
        # The window thread has taken the key once the output plays at the
        # new volume (0.9, gain 0.81); the change is marked no later, and
        # its save falls due in the first 250 ms tick more than 2 s after.
        self.tone_arrives("settings: the output at volume 0.9", TONE * 0.81 - 0.015, TONE * 0.81 + 0.015)
        time.sleep(2.3)
        # Both title changes of a replug are made in ticks after that
        # moment, and a tick saves after it sets the title: once the title
        # is back, a tick has tried to save and finished.
        self.replug()
        assert settings.read_bytes() == before, "settings: the old file changed while the folder was unwritable"
        assert self.volume_saved() == 0.95, "settings: the old file does not read back"
        assert not settings.with_name(settings.name + ".neu").exists(), "settings: a temporary file appeared"
        self.lock_settings(False)
        self.say("  settings: writable again")
        self.e2e.x.key("Down")
        self.wait_volume_saved(0.85, "settings: saving to resume (volume 0.85)")

    def order(self):
        """The sound removals spread evenly among the replugs, the settings
        fault in the middle; then the block. Returns (events, mixed)."""
        total = self.o.replugs + self.o.sounds
        order = ["sound" if (i + 1) * self.o.sounds // total > i * self.o.sounds // total else "replug"
                 for i in range(total)] if total else []
        middle = len(order) // 2
        order = order[:middle] + ["settings"] + order[middle:]
        return order + ["replug"] * self.o.block, len(order)

    # --- the run ------------------------------------------------------------------------------------
    def run(self):
        e2e, o = self.e2e, self.o
        reader_heap = e2e.bin / "reader_heap.exe"
        for exe in (self.stats, reader_heap):
            assert exe.is_file(), f"no {exe}"
        self.write_card()
        e2e.env.update({"TM_VIRTUAL_CARD": str(self.card), "TALLOWMERE_PROTOKOLL": "1",
                        "TM_VIRTUAL_CARD_TRACE": str(self.trace.path)})
        # The card's sound: a steady 1 kHz tone into the sink behind its endpoint.
        sound.tone(e2e, seconds=o.seconds * 3 + 600)

        # --- the platform's share ---
        # Wine's asynchronous source reader grows the heap by itself with
        # every sample while it lives (docs/wine-notes.md, "Direct3D 11 /
        # DXGI"); measured here on the same card, its whole rate is taken off
        # the program's private bytes before they are judged. An upper bound:
        # a reader gives its share back when released, though in the program
        # not all of it comes back.
        words = e2e.wine(reader_heap, 20, timeout=600).out.split()
        assert len(words) >= 3, f"reader_heap.exe measured nothing: {words}"
        reader_bytes = float(words[2])
        self.say(f"soak: the source reader alone adds {reader_bytes} bytes of private memory per sample")

        self.say(f"soak: {self.size} at 60 fps, {o.replugs} replugs and {o.sounds} sound removals over "
                 f"{o.seconds} s, then {o.block} replugs in a row; samples every {o.interval_ms} ms")
        self.app = e2e.start("--lang", "de")
        found = e2e.x.search(name="Tallowmere$")
        assert found, "no X window for the program"
        self.xid = found[0]
        self.wait_title(CARD_TITLE, "the card to run (its name in the title)")
        self.frames_flow_after(0)
        self.streams_are((1, 1), "the sound to run")
        self.tone_arrives("the card's tone on the output")
        self.app.focus()

        # Memory only (no handle list, see snapshot); it ends by itself with
        # the program ("gone").
        samples_path = self.data / "samples.txt"
        with open(samples_path, "wb") as out:
            sampler = subprocess.Popen(["wine", str(self.stats), "tallowmere.exe", str(o.interval_ms), "0"],
                                       env=e2e.env, stdout=out, stderr=subprocess.DEVNULL,
                                       stdin=subprocess.DEVNULL)

        def stop_sampler():
            if sampler.poll() is None:
                sampler.kill()
            sampler.wait()
        e2e.on_cleanup(stop_sampler)
        (self.data / "snapshots.txt").write_text(
            "# event kind clock_ms down_ms replugs sounds | proc_stats: ms private working_set handles threads\n")
        self.snapshot(0)

        order, mixed = self.order()
        slot_ms = o.seconds * 1000 // mixed
        start = now_ms()
        steps = {"replug": self.replug, "sound": self.sound_cycle, "settings": self.settings_fault}
        for i, kind in enumerate(order):
            steps[kind]()
            self.snapshot(i + 1, kind)
            # Idle to the end of the slot: the process keeps running and is sampled.
            rest = start + (i + 1) * slot_ms - now_ms()
            if i < mixed and rest > 0:
                time.sleep(rest / 1000)
            if (i + 1) % 10 == 0:
                s = self.snapshots[-1]
                self.say(f"  {i + 1}/{len(order)} events, {(now_ms() - start) // 1000} s: private "
                         f"{s.private / 1048576:.1f} MB, working set {s.working_set / 1048576:.1f} MB, "
                         f"{s.handles} handles, {s.threads} threads")
        elapsed = (now_ms() - start) // 1000
        self.snapshot("end", "end")

        self.say("closing")
        self.app.close()
        try:
            sampler.wait(timeout=30)
        except subprocess.TimeoutExpired:
            sampler.kill()
            sampler.wait()
        assert self.volume_saved() == 0.85, "the close did not save the last volume"

        lines = [
            f"recovery after replug (title): {distribution(self.recoveries)} ({len(self.recoveries)} replugs)",
            f"attempts after the card's return until it opened: {distribution(self.attempts_to_open, 'attempts')}",
            f"attempt interval while nothing ran (program's clock): {distribution(self.attempt_gaps)}",
            f"unplug noticed (title back to Tallowmere): {distribution(self.unplug_seen)}",
            f"sound back after restore: {distribution(self.sound_recoveries)} "
            f"({len(self.sound_recoveries)} removals)",
        ]
        memory, bad = memory_figures(self.snapshots, samples_path, reader_bytes, mixed, o.block)
        lines += memory
        for line in lines:
            self.say(line)
        if o.report:
            with open(o.report, "a", encoding="utf-8") as f:
                when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
                f.write(f"\n### {when}: {elapsed} s, {self.replug_no} replugs, {self.sound_no} sound removals"
                        f"{' (--long)' if o.long else ''}\n\n")
                for line in lines:
                    f.write(f"- {line}\n")
                if self.faults:
                    f.write(f"- FAULTS: {'; '.join(self.faults)}\n")
        assert not self.faults, "recoveries not as they must be: " + "; ".join(self.faults)
        assert not bad, "resources grew beyond the tolerance: " + "; ".join(bad)
        self.say(f"soak: ok ({elapsed} s)")
        return lines

def run(e2e, options, say=print):
    """One soak run in a test's world (tm/context.py) that has a prefix and
    a PulseAudio of its own; the report's lines. Fails (AssertionError) on
    a step that does not come, a fault in the recoveries or a leak."""
    return Soak(e2e, options, say).run()


# --- by hand -----------------------------------------------------------------------------------------
def parse(argv):
    p = argparse.ArgumentParser(prog="tools/soak.py", description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--long", action="store_true",
                   help="one hour, 100 replugs and 50 sound removals, 1920x1080, no block, samples every 10 s")
    p.add_argument("--exe", type=Path, help="tallowmere.exe (default: $TM_BUILD/mingw/bin, else build/mingw/bin)")
    p.add_argument("--seconds", type=int, help="spread the mixed events over this time")
    p.add_argument("--replugs", type=int)
    p.add_argument("--sound", type=int, dest="sounds", help="sound removals")
    p.add_argument("--block", type=int, help="replugs in a row at the end")
    p.add_argument("--interval", type=int, dest="interval_ms", help="ms between memory samples")
    p.add_argument("--size", help="WxH of the card's picture")
    p.add_argument("--report", type=Path, help="append the figures as Markdown")
    p.add_argument("--keep", type=Path, help="write the samples here (kept on a failure too)")
    a = p.parse_args(argv)
    o = Options(long=True, seconds=3600, replugs=100, sounds=50, block=0, interval_ms=10000) if a.long else Options()
    for name in ("seconds", "replugs", "sounds", "block", "interval_ms", "size"):
        if getattr(a, name) is not None:
            setattr(o, name, getattr(a, name))
    o.report = a.report.resolve() if a.report else None
    o.keep = a.keep.resolve() if a.keep else None
    return o, a.exe


def main(argv):
    from .context import E2E
    from .rig import ROOT, Rig
    try:
        options, exe = parse(argv)
        options.check()
    except UsageError as e:
        print(f"soak: {e}", file=sys.stderr)
        return 2
    exe = exe or Path(os.environ.get("TM_BUILD") or ROOT / "build") / "mingw" / "bin" / "tallowmere.exe"
    if not exe.is_file():
        print(f"soak: no {exe} (build the Windows target, or pass --exe)", file=sys.stderr)
        return 2
    rig = Rig.acquire()
    e2e = E2E(rig, exe, exe.resolve().parent.parent, "soak")
    try:
        e2e.own_prefix()
        e2e.own_pulse()
        run(e2e, options, lambda line: print(line, flush=True))
        return 0
    except AssertionError as e:
        print(f"FAIL: {e}", file=sys.stderr)
        for title, text in e2e.diagnostics():
            print(f"--- {title}:\n{text}", file=sys.stderr)
        return 1
    finally:
        e2e.cleanup()
        rig.release()
