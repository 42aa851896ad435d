"""The naming-dialog suite and the main window's DPI test once more in a
prefix whose DPI is 144 (LogPixels), so that the dialog lays itself out at
1.5 times its size (client 660 x 198, OK 141 x 42 at (348, 138)) and the main
window's minimum size, icons and frame follow. The test executables carry
the program's manifest: Wine 10 gives a process without declared awareness
96 DPI whatever the prefix says (Wine 8 gave 144)."""
import re

import pytest

SUITES = [
    ("win_dialog_tests", "naming dialog", []),
    ("win_main_tests", "main window", ["--gtest_filter=*AtTheWindowDpi*:*DpiChange*"]),
]


@pytest.fixture
def dpi144(e2e):
    return e2e.own_prefix(registry=[(r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", "144")])


@pytest.mark.parametrize("exe,what,args", SUITES, ids=[s[0] for s in SUITES])
def test_suite_at_144_dpi(e2e, dpi144, exe, what, args):
    """The suite must pass and say it ran at 144 DPI."""
    path = e2e.build / "bin" / f"{exe}.exe"
    assert path.is_file(), f"{path} missing"
    r = e2e.wine(path, *args, timeout=300)
    out = r.out + r.err
    print("\n".join(l for l in out.splitlines() if re.search(r"^\[  (FAILED|PASSED) |Failure|DPI", l)))
    assert f"{what} at 144 DPI" in out, f"the {what} did not run at 144 DPI"
    assert r.returncode == 0, f"{exe} exit status {r.returncode}:\n" + "\n".join(out.splitlines()[-40:])
