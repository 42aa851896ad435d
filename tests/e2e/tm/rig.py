"""The rig: Xvfb + Wine prefix + PulseAudio started by tools/rig/start.sh.

tools/test.sh starts one rig per Wine and exports TM_RIG; without it a test
session starts a private one and stops it at its end. The rig's env file
(export NAME='value' lines) gives PATH (the chosen Wine first), WINEPREFIX,
DISPLAY, PULSE_SERVER and the rest; every command of a test runs with it."""
import os
import re
import shlex
import subprocess
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
RIG_TOOLS = ROOT / "tools" / "rig"

_EXPORT = re.compile(r"^export ([A-Za-z_][A-Za-z0-9_]*)=(.*)$")


def parse_exports(text, env):
    """Applies the `export NAME=VALUE` lines of a rig env (shell-quoted
    values; "$PATH" inside one is the PATH so far) to the dict env."""
    for line in text.splitlines():
        m = _EXPORT.match(line.strip())
        if not m:
            continue
        words = shlex.split(m.group(2).replace('"$PATH"', "\0PATH\0").replace("$PATH", "\0PATH\0"))
        value = "".join(words).replace("\0PATH\0", env.get("PATH", ""))
        env[m.group(1)] = value
    return env


class Rig:
    """A started rig: its folder and its environment."""

    def __init__(self, folder, own):
        self.folder = Path(folder)
        self.own = own
        env = dict(os.environ)
        parse_exports((self.folder / "env").read_text(encoding="utf-8"), env)
        # The test fakes beside the exe (mf.dll, the shader stand-in, ...)
        # are preferred the way the rig says.
        env["WINEDLLOVERRIDES"] = os.environ.get("WINEDLLOVERRIDES") or env["TM_WINE_OVERRIDES"]
        self.env = env
        self.wine_version = int(env["TM_WINE"])
        # The Direct3D linked into the prefix: "wined3d" (Wine's own) or "dxvk".
        self.d3d = env.get("TM_D3D", "wined3d")

    @classmethod
    def acquire(cls):
        shared = os.environ.get("TM_RIG", "")
        if shared and (Path(shared) / "env").is_file():
            return cls(shared, own=False)
        folder = tempfile.mkdtemp(prefix="tm-rig.", dir="/tmp")
        subprocess.run(["bash", str(RIG_TOOLS / "start.sh"), folder], check=True, stdout=subprocess.DEVNULL)
        return cls(folder, own=True)

    def release(self):
        if self.own:
            subprocess.run(["bash", str(RIG_TOOLS / "stop.sh"), str(self.folder)], check=False)
            subprocess.run(["rm", "-rf", str(self.folder)], check=False)
