"""Input and window lookups on the rig's X display, through xdotool (and
xwininfo). Without a window manager the focus follows the pointer."""
import re
import subprocess


class X11:
    def __init__(self, env):
        self.env = env

    def _run(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, check=check, capture_output=True, text=True).stdout

    def key(self, *keys, delay_ms=None):
        args = ["key"] + (["--delay", str(delay_ms)] if delay_ms is not None else []) + list(keys)
        self._run(*args)

    def type(self, text, delay_ms=30):
        self._run("type", "--delay", str(delay_ms), text)

    def move(self, x, y):
        self._run("mousemove", str(int(x)), str(int(y)))

    def move_relative(self, dx, dy):
        self._run("mousemove_relative", "--", str(int(dx)), str(int(dy)))

    def click(self, button=1, repeat=1, delay_ms=80):
        self._run("click", "--repeat", str(repeat), "--delay", str(delay_ms), str(button))

    def wheel(self, notches):
        """Positive: down (button 5), negative: up (button 4)."""
        button = "5" if notches > 0 else "4"
        args = []
        for _ in range(abs(notches)):
            args += ["click", button]
        self._run(*args)

    def search(self, name=None, cls=None, visible=False):
        args = ["search"] + (["--onlyvisible"] if visible else [])
        if name is not None:
            args += ["--name", name]
        if cls is not None:
            args += ["--class", cls]
        return [int(w) for w in self._run(*args, check=False).split()]

    def window_name(self, wid):
        return self._run("getwindowname", str(wid), check=False).rstrip("\n")

    def geometry(self, wid):
        """(x, y, w, h) of an X window."""
        out = self._run("getwindowgeometry", "--shell", str(wid))
        v = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def focus_window(self):
        out = self._run("getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def top_windows(self):
        """(name, class, w, h, x, y) of the root's children, from xwininfo."""
        out = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True).stdout
        found = []
        for m in re.finditer(r'^\s*0x[0-9a-f]+ "(.*)": \("([^"]*)" "[^"]*"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', out, re.M):
            found.append((m.group(1), m.group(2), *map(int, m.groups()[2:])))
        return found
