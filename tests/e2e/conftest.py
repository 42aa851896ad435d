"""Fixtures of the end-to-end tests of the real tallowmere.exe under Wine +
Xvfb + PulseAudio (tm/ holds the helpers). ctest runs each test_<name>.py as
its own entry e2e.<name> (CMakeLists.txt here):

  python3 -m pytest -c tests/e2e/pytest.ini tests/e2e/test_NAME.py --exe EXE --build BUILD

Fixtures:
  rig      the rig of tools/test.sh (TM_RIG), else a private one for the session
  e2e      one test's world (tm/context.py): env, work folder, start(), run_program(),
           window_info(), saved(), wait_saved(); everything it started is ended
           at teardown, programs first, whatever happened
  prefix   a Wine prefix of the test's own (e2e.settings, .pictures, .log_file)
  appdata  a settings folder of the test's own in the rig's prefix (e2e.settings)
  pulse    a PulseAudio server of the test's own
  monitors the rig's monitors (tm/monitors.py), reset to the start layout at teardown

A skipped test fails here: a test that does not run proves nothing. One that
may skip says so with @pytest.mark.allow_skip. TM_E2E_KEEP=1 keeps the work
folder; TM_E2E_FAIL_SHOT=FILE keeps the screen at a failure."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tm.context import E2E  # noqa: E402
from tm.monitors import Monitors  # noqa: E402
from tm.rig import Rig  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--exe", required=True, help="tallowmere.exe (the test fakes sit beside it)")
    parser.addoption("--build", default=None, help="the build folder")


def pytest_configure(config):
    config.addinivalue_line("markers", "allow_skip: this test may skip without failing the run")


@pytest.fixture(scope="session")
def rig():
    r = Rig.acquire()
    yield r
    r.release()


@pytest.fixture
def e2e(rig, request):
    ctx = E2E(rig, request.config.getoption("--exe"), request.config.getoption("--build"), request.node.name)
    request.node.tm_e2e = ctx
    yield ctx
    ctx.cleanup()


@pytest.fixture
def monitors(e2e):
    """The rig's monitors (tm/monitors.py), back to the one start monitor
    when the test ends, whatever it changed."""
    m = Monitors(e2e)
    m.require_real_display()
    e2e.on_cleanup(m.reset)
    return m


@pytest.fixture
def prefix(e2e):
    return e2e.own_prefix()


@pytest.fixture
def appdata(e2e, request):
    name = "tm-e2e-" + "".join(c if c.isalnum() else "-" for c in request.node.name) + f"-{os.getpid()}"
    return e2e.appdata(name)


@pytest.fixture
def pulse(e2e):
    return e2e.own_pulse()


@pytest.fixture
def wine_version(rig):
    return rig.wine_version


@pytest.fixture
def d3d(rig):
    """The rig's Direct3D: "wined3d" or "dxvk"."""
    return rig.d3d


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.skipped and not item.get_closest_marker("allow_skip"):
        # A skip (or an xfail) is a test that did not prove anything.
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        report.outcome = "failed"
        report.longrepr = f"skipped, and a skip counts as a failure in these tests: {reason}"
    if report.failed and report.when in ("setup", "call"):
        ctx = getattr(item, "tm_e2e", None)
        if ctx is not None:
            for title, text in ctx.diagnostics():
                report.sections.append((f"--- {title}", text))


def pytest_sessionfinish(session, exitstatus):
    # pytest's own "no tests ran" is status 5; a run where nothing passed
    # (all deselected, say) fails as well.
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    passed = len(reporter.stats.get("passed", [])) if reporter else 0
    if exitstatus == 0 and passed == 0:
        session.exitstatus = 5
