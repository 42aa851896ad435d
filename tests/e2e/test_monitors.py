"""The real tallowmere.exe on a display with real monitors (the rig's Xorg,
tm/monitors.py): a second monitor added, moved and removed with xrandr, a
mode changed under the program, a work area set the way a desktop panel
sets it. What the program does is read through window_info.exe (rectangles,
the monitor holding the window, as Windows lists them), the settings file,
and the info panel on the screen (read by tesseract).

Monitor 1 is DUMMY0 at 0,0 (1920 x 1080, 60 Hz, primary); monitor 2 is
DUMMY1, right of it: 1920 x 1080 or 1280 x 720 as each case needs.

Every case runs in a prefix of its own, so a wineserver of its own that
starts with the rig's start layout: Wine 8's session stops following RandR
changes after a number of them (a monitor added is then never listed), and
the rig's own session, which the other tests share, never sees these
changes at all."""
import pytest

from tm import screen
from tm.monitors import PRIMARY, SECOND, Rect
from tm.program import FRAMED, FULL_SCREEN, Saved, write_settings
from tm.wait import wait_until

T = 60  # how long a step may take on a loaded machine before it counts as not happening
FRAME_TOP = 60  # far more than the title bar and frame of a 96 DPI window


def rect_of(app):
    return Rect(*app.rect())


def wait_rect(app, what, until):
    return wait_until(lambda: rect_of(app), T, what, until=until, interval=0.2)


def inside(r, area):
    return area.left <= r.left and area.top <= r.top and r.right <= area.right and r.bottom <= area.bottom


def second_monitor(monitors, mode="1920x1080"):
    """Monitor 2 right of monitor 1, once Wine lists both; its rectangle."""
    monitors.add(SECOND, mode, right_of=PRIMARY)
    wine = monitors.wait_layout()
    return next(m.rect for m in wine if not m.primary)


def test_a_saved_window_on_monitor_2_reopens_there_and_full_screen_covers_that_monitor(e2e, prefix, monitors):
    m2 = second_monitor(monitors, "1280x720")
    write_settings(e2e, Saved(window=(m2.left + 100, 100, 700, 400)))
    app = e2e.start()
    assert rect_of(app) == Rect(m2.left + 100, 100, m2.left + 800, 500), "not at its saved place on monitor 2"
    assert monitors.window_monitor().rect == m2, "Windows does not see the window on monitor 2"

    app.focus()
    e2e.x.key("F11")
    app.wait_field("style", FULL_SCREEN, T)
    wait_rect(app, "full screen over monitor 2, not the primary", until=lambda r: r == m2)
    e2e.x.key("F11")
    wait_rect(app, "back at its place on monitor 2", until=lambda r: r == Rect(m2.left + 100, 100, m2.left + 800, 500))
    app.close()
    assert e2e.saved()["window"] == [m2.left + 100, 100, 700, 400]


def test_a_saved_window_on_a_monitor_that_is_gone_opens_on_the_monitor_under_the_pointer(e2e, prefix, monitors):
    # Saved on monitor 2 while it was 1920 wide at 1920,0; now it is 1280 x
    # 720 and further right, so the saved rectangle meets no monitor.
    monitors.add(SECOND, "1280x720", pos=(2600, 0))
    wine = monitors.wait_layout()
    m2 = next(m for m in wine if not m.primary)
    write_settings(e2e, Saved(window=(2000, 100, 500, 300)))
    e2e.x.move(m2.rect.left + 300, 300)
    app = e2e.start()
    # The default size for a 1280 x 720 work area: 7/10 of its width, 16:9.
    assert app.field("client") == "896 504", "not the default size for monitor 2"
    r = rect_of(app)
    centre = ((r.left + r.right) // 2, (r.top + r.bottom) // 2)
    expected = ((m2.work.left + m2.work.right) // 2, (m2.work.top + m2.work.bottom) // 2)
    assert abs(centre[0] - expected[0]) <= 1 and abs(centre[1] - expected[1]) <= 1, \
        f"not centred on the monitor under the pointer: {r} on {m2.work}"


@pytest.mark.parametrize("mode", ["normal", "maximized", "full screen"])
def test_monitor_2_switched_off_under_the_window(e2e, prefix, monitors, mode):
    """A window on a monitor that goes away comes back onto the one left:
    a normal window keeps its size and moves into the work area, a maximized
    one is maximized there, a full-screen one covers it."""
    m2 = second_monitor(monitors)
    m1 = Rect(0, 0, 1920, 1080)
    write_settings(e2e, Saved(window=(m2.left + 300, 200, 800, 450), maximized=mode == "maximized",
                              fullscreen=mode == "full screen"))
    app = e2e.start()
    before = rect_of(app)
    assert monitors.window_monitor().rect == m2, f"the {mode} window did not start on monitor 2: {before}"

    monitors.remove(SECOND)
    monitors.wait_wine([m1])
    if mode == "normal":
        after = wait_rect(app, "the window back on monitor 1", until=lambda r: inside(r, m1))
        assert (after.width, after.height) == (before.width, before.height), "the window changed its size"
        assert app.field("style") == FRAMED
    elif mode == "maximized":
        wait_rect(app, "maximized over monitor 1",
                  until=lambda r: r.left <= 0 and r.top <= 0 and r.right >= m1.right and r.bottom >= m1.bottom
                  and r.right - r.left < m1.width + FRAME_TOP)
        assert app.field("zoomed") == "1"
    else:
        wait_rect(app, "full screen over monitor 1", until=lambda r: r == m1)
        assert app.field("style") == FULL_SCREEN
    app.close()
    saved = e2e.saved()
    assert saved["maximized"] is (mode == "maximized") and saved["fullscreen"] is (mode == "full screen")
    x, y, w, h = saved["window"]
    if mode == "full screen":
        # Full screen keeps the placement it came from, as it was saved.
        assert saved["window"] == [m2.left + 300, 200, 800, 450]
    else:
        # Restoring the window later must not bring it back onto the monitor that is gone.
        assert inside(Rect(x, y, x + w, y + h), m1) and (w, h) == (800, 450), f"saved off monitor 1: {saved['window']}"


def info_panel(e2e, app):
    c = app.client()
    return screen.read_text(screen.capture(e2e.env).crop(c.x, c.y, c.x + c.w * 2 // 3, c.y + c.h // 2))


def test_a_mode_change_refits_full_screen_and_the_info_panel_shows_the_new_rate(e2e, prefix, monitors, wine_version):
    write_settings(e2e, Saved(fullscreen=True))
    app = e2e.start("--lang", "en")
    m1 = Rect(0, 0, 1920, 1080)
    wait_rect(app, "full screen over monitor 1", until=lambda r: r == m1)
    app.focus()
    e2e.x.key("i")
    wait_until(lambda: info_panel(e2e, app), T, "the info panel saying 60 Hz", until=lambda t: "Display: 60 Hz" in t,
               interval=0.5)

    monitors.set_mode(PRIMARY, "1920x1080_50")
    # Wine 10 answers EnumDisplaySettingsW with the new mode at once; Wine 8
    # keeps answering a running process with the mode it started with (the
    # monitor list it does update), so there the panel stays at 60 Hz.
    rate = {10: "Display: 50 Hz", 8: "Display: 60 Hz"}[wine_version]
    wait_until(lambda: info_panel(e2e, app), T, f"the info panel saying '{rate}' after the mode change (Wine {wine_version})",
               until=lambda t: rate in t, interval=0.5)

    monitors.set_mode(PRIMARY, "1280x720")
    wait_rect(app, "full screen refitted to the 1280 x 720 mode", until=lambda r: r == Rect(0, 0, 1280, 720))
    assert app.field("style") == FULL_SCREEN
    app.close()


def test_the_work_area_of_a_top_panel(e2e, monitors):
    """A panel 40 pixels high at the top. Windows keeps a window's normal
    rectangle in workspace coordinates (0,0 is the work area's corner), so
    the saved rectangle would land 40 pixels lower on the screen; Wine (8
    and 10) keeps it in screen coordinates. Either way it is saved back
    unchanged, and the default size is centred in the work area below the
    panel."""
    monitors.set_work_area(0, 40, 1920, 1040)
    e2e.own_prefix()  # a wineserver that starts with the work area
    monitors.wait_work_area(Rect(0, 40, 1920, 1080))
    write_settings(e2e, Saved(window=(150, 100, 700, 400)))
    app = e2e.start()
    assert rect_of(app) == Rect(150, 100, 850, 500), \
        "Wine places a normal rectangle in screen coordinates (Windows: 40 pixels lower)"
    app.close()
    assert e2e.saved()["window"] == [150, 100, 700, 400], "the round trip through the settings moved the window"

    write_settings(e2e, Saved(window=(5000, 5000, 700, 400)))  # on no monitor: the default size
    app = e2e.start()
    r = rect_of(app)
    assert r.top >= 40 and abs((r.top + r.bottom) - (40 + 1080)) <= 1, f"not centred in the work area below the panel: {r}"
    app.close()
