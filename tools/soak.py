#!/usr/bin/python3
"""Soak and fault run of the real tallowmere.exe under Wine, by hand: the
long run of docs/soak.md (tests/e2e/tm/soak.py has the whole story).

  tools/soak.py [--long] [--exe PATH] [--seconds N] [--replugs N]
                [--sound N] [--block N] [--interval MS] [--size WxH]
                [--report FILE] [--keep DIR]

  tools/soak.py --long --exe build/mingw/bin/tallowmere.exe --report docs/soak.md --keep /tmp/soak

Without options it is the short run of ctest's e2e.soak_short. TM_RIG names
a running rig (tools/rig/start.sh); without it the run starts its own, on
the Wine that TM_WINE names (10 unless set). Runs on Debian's Python, which
has numpy (python3-numpy; a pyenv or venv python3 usually has not): hence
/usr/bin/python3 above rather than env. Status 0 passed, 1 failed, 2 usage."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))

from tm import soak  # noqa: E402

if __name__ == "__main__":
    sys.exit(soak.main(sys.argv[1:]))
