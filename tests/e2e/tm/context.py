"""One test's world: the rig's environment, a work folder, a prefix or a
settings folder of its own where the test asks for one, a PulseAudio of its
own, and the programs it started. cleanup() undoes all of it in a fixed
order (programs first), whatever the test did; diagnostics() is what a
failure prints."""
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from . import program
from .menu import Menu
from .rig import RIG_TOOLS, ROOT, parse_exports
from .wait import wait_until
from .x11 import X11


class E2E:
    def __init__(self, rig, exe, build, name):
        self.rig = rig
        self.root = ROOT
        self.exe = Path(exe).resolve()
        self.bin = self.exe.parent
        self.build = Path(build) if build else None
        self.wine_version = rig.wine_version
        self.env = dict(rig.env)
        self.work = Path(tempfile.mkdtemp(prefix=f"tm-e2e-{name}.", dir="/tmp"))
        self.x = X11(self.env)
        self.settings = None   # Path of einstellungen.json the program reads
        self.pictures = None   # its screenshot folder (own prefix only)
        self.log_file = None   # its log file (own prefix only)
        self.appdata_win = None
        self.apps = []
        self.more_diagnostics = []   # callables returning (title, text)
        self._own_prefix = None
        self._own_pulse = None
        self._appdata_dir = None
        self._cleanups = []          # after the programs, last added first

    # --- commands ---------------------------------------------------------------
    def run(self, cmd, check=False, timeout=120, input=None, env=None):
        e = dict(self.env)
        e.update(env or {})
        # Output through files, not pipes: a Wine command may leave a process
        # behind (the prefix's wineserver, a service) that inherits its
        # standard handles, and a pipe would then never reach its end.
        with tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as er:
            r = subprocess.run(cmd, env=e, stdout=o, stderr=er, timeout=timeout, input=input,
                               stdin=None if input is not None else subprocess.DEVNULL)
            o.seek(0)
            er.seek(0)
            r.stdout, r.stderr = o.read(), er.read()
        r.out = r.stdout.decode("utf-8", "replace").replace("\r", "")
        r.err = r.stderr.decode("utf-8", "replace").replace("\r", "")
        if check and r.returncode != 0:
            raise AssertionError(f"{' '.join(map(str, cmd))}: status {r.returncode}: {r.err[-2000:]}")
        return r

    def wine(self, *args, check=False, timeout=120, input=None, env=None):
        return self.run(["wine", *map(str, args)], check=check, timeout=timeout, input=input, env=env)

    def winepath_w(self, path):
        return self.run(["winepath", "-w", str(path)], check=True).out.strip()

    def winepath_u(self, path):
        return self.run(["winepath", "-u", str(path)], check=True).out.strip()

    def screen(self):
        """(width, height) of the rig's screen: its one monitor at the start
        of every test (1920 x 1080 on the rig's Xorg, 1280 x 720 on the Xvfb
        fallback). Read once per test: only the monitor tests change it, and
        they do not ask."""
        if not getattr(self, "_screen", None):
            out = self.run(["xdotool", "getdisplaygeometry"], check=True).out.split()
            self._screen = (int(out[0]), int(out[1]))
        return self._screen

    def whole_screen(self):
        """The rectangle of a window over the whole screen, as window_info says it."""
        w, h = self.screen()
        return f"0 0 {w} {h}"

    def window_info(self):
        """window_info.exe's lines (tests/fakes/window_info) as a dict."""
        return program.parse_info(self.wine(self.bin / "window_info.exe").out)

    def on_cleanup(self, fn):
        self._cleanups.append(fn)

    # --- where the program keeps its files -----------------------------------------
    def own_prefix(self, registry=()):
        """A Wine prefix of the test's own (its own settings, Pictures,
        clipboard owner, wineserver), copied from the rig's template.
        registry: (key, name, type, data) values set in it first."""
        prefix = self.work / "prefix"
        self.run(["bash", str(RIG_TOOLS / "new-prefix.sh"), str(prefix)], check=True)
        self.env["WINEPREFIX"] = str(prefix)
        self._own_prefix = prefix
        for key, name, kind, data in registry:
            self.wine("reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f", check=True)
        if registry:
            # Some values (LogPixels) are read when the wineserver starts.
            self.run(["wineserver", "-k"], timeout=60)
            self.run(["wineserver", "-w"], timeout=60)
        # Its own wineserver, up before any Wine program of the test: two Wine
        # programs that start together on a cold prefix race to start the
        # server (tools/rig/start.sh does the same for the rig's prefix).
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=60)
        self.wine("cmd", "/c", "exit", timeout=120)
        users = [p for p in (prefix / "drive_c" / "users").iterdir() if p.is_dir() and p.name != "Public"]
        assert users, "no user folder in the prefix"
        user = users[0]
        self.settings = user / "AppData" / "Local" / "Tallowmere" / "einstellungen.json"
        self.pictures = user / "Pictures" / "Tallowmere"
        # GetTempPathW: the profile's TEMP as the prefix's user.reg has it
        # (Wine 8: C:\users\<user>\Temp; Wine 10, as Windows:
        # C:\users\<user>\AppData\Local\Temp).
        reg = (prefix / "user.reg").read_text(encoding="utf-8", errors="replace")
        m = re.search(r'^"TEMP"="C:\\\\(.*)"$', reg, re.M)
        assert m, f"no TEMP in {prefix}/user.reg"
        self.log_file = prefix / "drive_c" / m.group(1).replace("\\\\", "/") / "tallowmere-protokoll.txt"
        return prefix

    def appdata(self, name):
        """A settings folder of the test's own in the rig's prefix: C:\\NAME,
        handed to the program as LOCALAPPDATA (Wine ignores a Unix one)."""
        self.appdata_win = "C:\\" + name
        self._appdata_dir = Path(self.env["WINEPREFIX"]) / "drive_c" / name
        shutil.rmtree(self._appdata_dir, ignore_errors=True)
        self.settings = self._appdata_dir / "Tallowmere" / "einstellungen.json"
        return self.settings

    def own_pulse(self):
        """A PulseAudio server of the test's own (tools/rig/pulse.sh's
        endpoints), for every command run from now on."""
        folder = self.work / "pulse-rig"
        out = self.run(["bash", str(RIG_TOOLS / "pulse.sh"), "start", str(folder)], check=True).out
        parse_exports(out, self.env)
        self._own_pulse = folder
        return folder

    # --- the program -------------------------------------------------------------------
    def command(self, args, win_env=None):
        """The command line that starts the program. Only a changed Windows
        environment goes through env_launcher.exe: an empty variable never
        reaches a Wine process from Unix, and cmd's "set NAME=" removes it
        instead of emptying it. win_env: NAME -> value ("" empty, None removed)."""
        changes = []
        if self.appdata_win:
            changes.append(f"LOCALAPPDATA={self.appdata_win}")
        for name, value in (win_env or {}).items():
            changes.append(f"-{name}" if value is None else f"{name}={value}")
        if not changes:
            return ["wine", str(self.exe), *args]
        launcher = self.bin / "env_launcher.exe"
        assert launcher.is_file(), f"no {launcher}"
        return ["wine", str(launcher), *changes, "--", self.winepath_w(self.exe), *args]

    def start(self, *args, env=None, win_env=None, wait_visible=True):
        """tallowmere.exe in the background, until its window is visible.
        env: Unix variables for the Wine process (TM_VIRTUAL_CARD, ...)."""
        n = len(self.apps) + 1
        out, err = self.work / f"program-{n}.out", self.work / f"program-{n}.err"
        menu_folder = self.work / f"menu-{n}"
        e = dict(self.env)
        # Wine's own error lines (not its fixmes) on the program's standard
        # error, so that an unexpected end shows what Wine saw last
        # (App.last_words); a test that sets WINEDEBUG itself keeps its own.
        e["WINEDEBUG"] = "-all,err+all"
        e.update(env or {})
        e["TM_MENU_REPORT"] = str(menu_folder)
        cmd = self.command(list(args), win_env)
        with open(out, "wb") as o, open(err, "wb") as r:
            proc = subprocess.Popen(cmd, env=e, stdout=o, stderr=r, stdin=subprocess.DEVNULL)
        app = program.App(self, proc, out, err, cmd)
        app.menu = Menu(app, str(menu_folder))
        self.apps.append(app)
        if wait_visible:
            app.wait_visible()
        return app

    def run_program(self, *args, env=None, win_env=None, timeout=120, expect_status=0):
        """tallowmere.exe in the foreground: .out (CRs removed), .err, .ms."""
        cmd = self.command(list(args), win_env)
        started = time.monotonic()
        r = self.run(cmd, timeout=timeout, env=env)
        r.ms = int((time.monotonic() - started) * 1000)
        if expect_status is not None:
            assert r.returncode == expect_status, \
                f"exit status {r.returncode} for {' '.join(cmd[2:])}: {r.err[-2000:]}"
        return r

    # --- the settings file ----------------------------------------------------------------
    def saved(self):
        assert self.settings, "the test has no settings folder of its own"
        return program.load_settings(self.settings)

    def wait_saved(self, probe, expected, timeout=30, what="the saved settings"):
        """Until probe(settings) == expected (a missing key or file: not yet)."""
        def value():
            s = self.saved()
            if s is None:
                return "(no readable file)"
            try:
                return probe(s)
            except (KeyError, IndexError, TypeError) as e:
                return f"({type(e).__name__}: {e})"
        return wait_until(value, timeout, what, until=lambda v: v == expected)

    # --- the end ----------------------------------------------------------------------------
    def diagnostics(self):
        """What the window, the settings file and the program said."""
        parts = []
        shot = os.environ.get("TM_E2E_FAIL_SHOT")
        if shot:
            self.run(["import", "-window", "root", shot])
        try:
            parts.append(("window", self.wine(self.bin / "window_info.exe", timeout=60).out))
        except Exception as e:  # the diagnostics must not hide the failure
            parts.append(("window", f"(window_info.exe: {e})"))
        for app in self.apps:
            try:
                if app.menu and app.alive():
                    parts.append(("menu", app.menu.state(timeout=5).describe()))
            except Exception as e:
                parts.append(("menu", f"({e})"))
        if self.settings:
            try:
                parts.append(("settings", Path(self.settings).read_text(encoding="utf-8")))
            except OSError:
                parts.append(("settings", "(none)"))
        for n, app in enumerate(self.apps, 1):
            status = "running" if app.alive() else f"ended, status {app.proc.returncode}"
            for what, text in (("output", app.stdout()), ("errors", app.stderr())):
                if text.strip():
                    parts.append((f"program {n} ({status}) {what}", "\n".join(text.splitlines()[-20:])))
        files = sorted(str(p.relative_to(self.work)) for p in self.work.rglob("*")
                       if p.is_file() and p.relative_to(self.work).parts[0] not in ("prefix", "pulse-rig"))
        parts.append(("files", "\n".join(files[:200])))
        for more in self.more_diagnostics:
            try:
                parts.append(more())
            except Exception as e:
                parts.append(("more", f"({e})"))
        return parts

    def cleanup(self):
        """Runs on every end of a test, failures included: each step on its
        own, none may stop the rest."""
        for app in reversed(self.apps):
            try:
                app.kill()
            except Exception:
                pass
        for fn in reversed(self._cleanups):
            try:
                fn()
            except Exception:
                pass
        if self._own_prefix:
            self.run(["wineserver", "-k"], env={"WINEPREFIX": str(self._own_prefix)}, timeout=60)
            # wineserver -k ends the prefix's processes; wait for its exit so
            # no Wine process of the test outlives it.
            self.run(["wineserver", "-w"], env={"WINEPREFIX": str(self._own_prefix)}, timeout=60)
        if self._own_pulse:
            self.run(["bash", str(RIG_TOOLS / "pulse.sh"), "stop", str(self._own_pulse)], timeout=60)
        if self._appdata_dir:
            shutil.rmtree(self._appdata_dir, ignore_errors=True)
        if os.environ.get("TM_E2E_KEEP"):
            print(f"files kept in {self.work}")
        else:
            shutil.rmtree(self.work, ignore_errors=True)
