"""The rig's monitors: the outputs of its Xorg display (dummy driver, see
tools/rig/display.sh), added, moved, changed and removed with xrandr, and a
work area set on the root window; and what Wine makes of them, as
window_info.exe lists them.

At start the display has one monitor, DUMMY0, 1920 x 1080 at 60 Hz at 0,0
(primary). A test that changes the layout gets it back as it was at its end
(the `monitors` fixture of conftest.py calls reset()).

Two things of Wine's to know (docs/wine-notes.md):
- After an xrandr change the server's current layout, which Wine reads, can
  still be the old one until a full query has run: every change here ends
  with a plain `xrandr` query.
- Wine learns of a change through its own X event handling, a moment after
  xrandr returns; wait_wine() waits until Wine lists the layout asked for."""
import re
import subprocess
from dataclasses import dataclass

from .wait import wait_until

PRIMARY = "DUMMY0"
SECOND = "DUMMY1"
START_MODE = "1920x1080"


@dataclass(frozen=True)
class Rect:
    left: int
    top: int
    right: int
    bottom: int

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    def contains(self, x, y):
        return self.left <= x < self.right and self.top <= y < self.bottom


@dataclass(frozen=True)
class WineMonitor:
    """One monitor as Windows (Wine) lists it."""
    device: str
    rect: Rect
    work: Rect
    hz: int
    primary: bool
    holds_window: bool


_MONITOR = re.compile(r"monitor (\S+) (-?\d+) (-?\d+) (-?\d+) (-?\d+) work (-?\d+) (-?\d+) (-?\d+) (-?\d+) "
                      r"hz (\d+) primary ([01]) window ([01])")


def parse_monitors(text):
    out = []
    for line in text.replace("\r", "").splitlines():
        m = _MONITOR.fullmatch(line.strip())
        if m:
            v = [int(x) for x in m.groups()[1:]]
            out.append(WineMonitor(m.group(1), Rect(*v[0:4]), Rect(*v[4:8]), v[8], v[9] == 1, v[10] == 1))
    return out


class Monitors:
    def __init__(self, ctx):
        self.ctx = ctx
        self.env = ctx.env

    def require_real_display(self):
        kind = self.env.get("TM_DISPLAY_KIND", "")
        assert kind == "xorg", (f"this test needs the rig's Xorg display (modes, outputs); the rig runs on '{kind}' "
                                "(see the rig's xorg.log: Xorg with the dummy driver did not start)")

    # --- the X side ---------------------------------------------------------------
    def _xrandr(self, *args):
        r = subprocess.run(["xrandr", *args], env=self.env, capture_output=True, text=True)
        assert r.returncode == 0, f"xrandr {' '.join(args)}: {r.stderr.strip()}"
        return r.stdout

    def _changed(self):
        # The full query that makes the server's layout the current one.
        self._xrandr()

    def outputs(self):
        """{output: Rect} of the outputs that are on."""
        on = {}
        for line in self._xrandr().splitlines():
            m = re.match(r"(DUMMY\d+) connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+)", line)
            if m:
                w, h, x, y = (int(v) for v in m.groups()[1:])
                on[m.group(1)] = Rect(x, y, x + w, y + h)
        return on

    def add(self, output=SECOND, mode=START_MODE, right_of=PRIMARY, pos=None):
        """Switches an output on: beside another one, or at pos (x, y)."""
        self._addmode(output, mode)
        where = ["--pos", f"{pos[0]}x{pos[1]}"] if pos else ["--right-of", right_of]
        self._xrandr("--output", output, "--mode", mode, *where)
        self._changed()

    def move(self, output, x, y):
        self._xrandr("--output", output, "--pos", f"{x}x{y}")
        self._changed()

    def set_mode(self, output, mode):
        self._addmode(output, mode)
        self._xrandr("--output", output, "--mode", mode)
        self._changed()

    def remove(self, output):
        self._xrandr("--output", output, "--off")
        self._changed()

    def _addmode(self, output, mode):
        # The config's modelines belong to the server; an output offers a
        # mode once it is added to it (again is harmless but says so).
        subprocess.run(["xrandr", "--addmode", output, mode], env=self.env, capture_output=True)

    def set_work_area(self, x, y, w, h):
        """_NET_WORKAREA on the root window, as a desktop's panel sets it.
        Wine reads it for the primary monitor when its session starts (and
        after some RandR changes, not reliably): a test takes a prefix of its
        own (its own wineserver) after setting it, and waits for the work
        area with wait_work_area()."""
        subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", f"{x}, {y}, {w}, {h}"],
                       env=self.env, check=True)

    def wait_work_area(self, rect, timeout=20):
        wait_until(lambda: [m.work for m in self.wine_monitors() if m.primary], timeout,
                   f"Wine taking the work area {rect}", until=lambda v: v == [rect], interval=0.2)

    def _nudge(self):
        self._xrandr("--output", PRIMARY, "--mode", "1280x720")
        self._changed()
        self._xrandr("--output", PRIMARY, "--mode", START_MODE)
        self._changed()

    def reset(self):
        """The layout at start: DUMMY0 alone at 0,0 in its start mode, no work
        area, and Wine seeing it so."""
        for output in self.outputs():
            if output != PRIMARY:
                self._xrandr("--output", output, "--off")
        self._xrandr("--output", PRIMARY, "--mode", START_MODE, "--pos", "0x0", "--primary")
        had_area = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], env=self.env, capture_output=True,
                                  text=True).stdout.count(",") > 0
        subprocess.run(["xprop", "-root", "-remove", "_NET_WORKAREA"], env=self.env, capture_output=True)
        self._changed()
        if had_area:
            self._nudge()
        whole = Rect(0, 0, 1920, 1080)
        wait_until(lambda: [(m.rect, m.work) for m in self.wine_monitors()], 20, "Wine back at the start layout",
                   until=lambda v: v == [(whole, whole)], interval=0.2)

    # --- the Windows side ---------------------------------------------------------
    def wine_monitors(self):
        return parse_monitors(self.ctx.wine(self.ctx.bin / "window_info.exe").out)

    def wait_wine(self, rects, timeout=20, what=None):
        """Until Wine lists exactly these monitor rectangles (in any order)."""
        want = sorted((r.left, r.top, r.right, r.bottom) for r in rects)

        def seen():
            return sorted((m.rect.left, m.rect.top, m.rect.right, m.rect.bottom) for m in self.wine_monitors())
        wait_until(seen, timeout, what or f"Wine listing the monitors {want}", until=lambda v: v == want, interval=0.2)
        return self.wine_monitors()

    def wait_layout(self, timeout=20):
        """Until Wine lists the monitors that xrandr has on."""
        return self.wait_wine(list(self.outputs().values()), timeout)

    def window_monitor(self):
        held = [m for m in self.wine_monitors() if m.holds_window]
        return held[0] if held else None
