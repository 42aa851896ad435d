"""tallowmere.exe under Wine: started, its window found, closed, and killed
whatever happens; what Windows knows about its window (window_info.exe); its
saved settings."""
import json
import re
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

from .wait import wait_equal, wait_until

FRAMED = "0x10cf0000"
FRAMED_MAXIMIZED = "0x11cf0000"
FULL_SCREEN = "0x90000000"


class ProgramEnded(AssertionError):
    """The program ended while a test still expected it to run."""


@dataclass
class Client:
    """The client area on the screen."""
    x: int
    y: int
    w: int
    h: int


def parse_info(text):
    info = {}
    for line in text.replace("\r", "").splitlines():
        key, _, value = line.partition(" ")
        if key:
            info[key] = value
    return info


class App:
    """One started tallowmere.exe. Made by E2E.start (tm/context.py)."""

    def __init__(self, ctx, proc, out_path, err_path, cmd):
        self.ctx = ctx
        self.proc = proc
        self.out_path = out_path
        self.err_path = err_path
        self.cmd = cmd
        self.status = None
        self.winpid = None
        self.menu = None  # tm.menu.Menu, set by E2E.start

    # --- life -----------------------------------------------------------------
    def alive(self):
        return self.proc.poll() is None

    def require_alive(self):
        if not self.alive():
            raise ProgramEnded(f"the program ended (status {self.proc.returncode})\n{self.last_words()}")

    def wait_visible(self, timeout=60):
        def visible():
            self.require_alive()
            return self.field("visible")
        wait_equal(visible, "1", timeout, "the program's window visible")

    def target(self):
        """taskkill's words for this program: its Windows process id (the
        reporter in the program tells it), so that another tallowmere.exe
        in the same prefix is left alone; the image name where the reporter
        cannot answer."""
        if self.winpid is None and self.alive():
            try:
                self.winpid = self.menu.state(timeout=10).pid
            except AssertionError:
                pass
        return ["/pid", str(self.winpid)] if self.winpid else ["/im", "tallowmere.exe"]

    def close(self, timeout=60):
        """WM_CLOSE (taskkill without /f), then the end with status 0."""
        self.ctx.wine("cmd", "/c", "taskkill", *self.target(), check=True)
        self.wait_end(timeout)

    def wait_end(self, timeout=60, expect_status=0):
        wait_until(lambda: self.proc.poll() is not None, timeout, "the program's end")
        self.status = self.proc.returncode
        if expect_status is not None and self.status != expect_status:
            raise ProgramEnded(f"exit status {self.status}, want {expect_status}\n{self.last_words()}")
        return self.status

    def last_words(self, lines=40):
        """The end of what the program and Wine said on standard error (Wine's
        err lines included: E2E.start keeps them), for a failure message."""
        err = self.stderr().splitlines()
        return f"its standard error, last {min(lines, len(err))} of {len(err)} lines:\n" + "\n".join(err[-lines:])

    def kill(self):
        """Teardown: ends the program whatever state it is in."""
        if self.proc.poll() is not None:
            return
        target = self.target()
        self.ctx.wine("cmd", "/c", "taskkill", *target, timeout=30)
        for _ in range(30):
            if self.proc.poll() is not None:
                return
            time.sleep(0.1)
        self.ctx.wine("cmd", "/c", "taskkill", "/f", *target, timeout=30)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=10)

    def stdout(self):
        return Path(self.out_path).read_text(encoding="utf-8", errors="replace").replace("\r", "")

    def stderr(self):
        return Path(self.err_path).read_text(encoding="utf-8", errors="replace").replace("\r", "")

    # --- the window -------------------------------------------------------------
    def report(self):
        """What the in-process reporter (tests/fakes/mf/menu_report.cpp) sees
        now: the open popup menus, the pointer, the foreground: much quicker
        than window_info.exe."""
        return self.menu.state()

    def info(self):
        return self.ctx.window_info()

    def field(self, key):
        return self.info().get(key, "")

    def wait_field(self, key, value, timeout=30):
        return wait_equal(lambda: self.field(key), value, timeout, f"window {key}")

    def rect(self):
        return tuple(int(v) for v in self.field("rect").split())

    def client(self, info=None):
        """The frame is as wide on the left, right and bottom; the title bar
        takes the rest at the top (none when frameless or in full screen)."""
        info = info or self.info()
        left, top, right, bottom = (int(v) for v in info["rect"].split())
        w, h = (int(v) for v in info["client"].split())
        border = (right - left - w) // 2
        return Client(left + border, bottom - border - h, w, h)

    def topmost(self):
        return int(self.field("exstyle"), 16) & 0x8 != 0

    def focus(self, timeout=30):
        """The pointer to the window's centre; without a window manager the
        focus follows it. Returns the centre."""
        left, top, right, bottom = self.rect()
        cx, cy = (left + right) // 2, (top + bottom) // 2
        self.ctx.x.move(cx - 10, cy - 10)
        self.ctx.x.move(cx, cy)
        self.wait_field("foreground", "1", timeout)
        return cx, cy

    # --- the settings file --------------------------------------------------------
    def saved(self):
        return self.ctx.saved()

    def wait_saved(self, probe, expected, timeout=30, what="the saved settings"):
        return self.ctx.wait_saved(probe, expected, timeout, what)


def load_settings(path):
    """The parsed settings file; None while it is missing or half-written."""
    try:
        return json.loads(Path(path).read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None


@dataclass
class Saved:
    """The window part of a settings file a test starts the program with."""
    window: tuple = (150, 100, 700, 400)
    fullscreen: bool = False
    borderless: bool = False
    maximized: bool = False
    topmost: bool = False


def write_settings(e2e, s):
    """The example settings file (tests/data) with these window values, as
    the test's settings file."""
    text = (e2e.root / "tests" / "data" / "settings_example.json").read_text(encoding="utf-8")
    text = re.sub(r'  "window": \[[^\]]*\],', '  "window": [%d, %d, %d, %d],' % s.window, text, count=1)
    for key in ("fullscreen", "borderless", "maximized", "topmost"):
        text = text.replace(f'"{key}": false', f'"{key}": {str(getattr(s, key)).lower()}')
    e2e.settings.parent.mkdir(parents=True, exist_ok=True)
    e2e.settings.write_text(text, encoding="utf-8")
