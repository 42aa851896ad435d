"""The real tallowmere.exe starts in the window mode the settings file
remembers: full screen over a frameless window at its saved rectangle, which
F11 gives back; maximized, and full screen over a maximized window, which F11
gives back maximized; topmost; and the next save keeps each of them. A saved
rectangle on a monitor that is gone gives the default size, centred."""
import re

import pytest

from tm.program import FRAMED, FRAMED_MAXIMIZED, FULL_SCREEN, Saved, write_settings



def saved_modes(e2e):
    """maximized, fullscreen, topmost and the normal rectangle (which every
    mode keeps) of the saved file."""
    s = e2e.saved()
    return s["maximized"], s["fullscreen"], s["topmost"], s["window"]


def full_screen_over_frameless(e2e, app):
    app.wait_field("style", FULL_SCREEN)
    app.wait_field("rect", e2e.whole_screen())
    e2e.x.move(640, 360)
    e2e.x.move(650, 370)
    app.wait_field("foreground", "1")
    e2e.x.key("F11")
    app.wait_field("rect", "150 100 850 500")
    assert app.field("style") == FRAMED, "framed style expected"
    assert app.field("client") == "700 400", "frameless: the client area is the whole window"
    app.close()
    assert re.search(r'"window":\[150,100,700,400\]', re.sub(r"\s", "", e2e.settings.read_text())), \
        "saved rectangle changed"
    s = e2e.saved()
    assert s["fullscreen"] is False and s["borderless"] is True, "fullscreen false and borderless kept expected"


def maximized(e2e, app):
    # Without a window manager a maximized window covers the work area (the
    # whole screen here); its frame hangs over the screen edges.
    app.wait_field("zoomed", "1")
    left, top, right, bottom = app.rect()
    sw, sh = e2e.screen()
    assert left <= 0 and top <= 0 and right >= sw and bottom >= sh, "maximized but not over the work area"
    app.close()
    assert saved_modes(e2e) == (True, False, False, [150, 100, 700, 400]), "the save lost the maximized state"


def full_screen_over_maximized(e2e, app):
    app.wait_field("style", FULL_SCREEN)
    app.wait_field("rect", e2e.whole_screen())
    app.focus()
    e2e.x.key("F11")
    app.wait_field("zoomed", "1")
    assert app.field("style") == FRAMED_MAXIMIZED, "framed and maximized style expected"
    app.close()
    assert saved_modes(e2e) == (True, False, False, [150, 100, 700, 400]), "saved after leaving full screen"


def topmost(e2e, app):
    assert app.topmost(), f"not topmost ({app.field('exstyle')})"
    assert app.field("rect") == "150 100 850 500", "not at the saved rectangle"
    assert app.field("zoomed") == "0", "maximized without being saved so"
    app.close()
    assert saved_modes(e2e) == (False, False, True, [150, 100, 700, 400]), "the save lost topmost"


def monitor_gone(e2e, app):
    # 7/10 of the work area's width, at most 1280 at 96 DPI, 16:9, centred:
    # 1280 x 720 on a 1920 x 1080 screen (896 x 504 on a 1280 x 720 one).
    sw, sh = e2e.screen()
    cw = min(sw * 7 // 10, 1280)
    assert app.field("client") == f"{cw} {cw * 9 // 16}", "default client size expected"
    left, top, right, bottom = app.rect()
    assert abs(left + right - sw) <= 1 and abs(top + bottom - sh) <= 1, "not centred"
    app.close()


CASES = [
    ("full screen over a saved frameless window", Saved(fullscreen=True, borderless=True), full_screen_over_frameless),
    ("a saved maximized window comes back maximized", Saved(maximized=True), maximized),
    ("full screen over a saved maximized window", Saved(fullscreen=True, maximized=True), full_screen_over_maximized),
    ("a saved topmost window comes back topmost", Saved(topmost=True), topmost),
    ("a saved window on a monitor that is gone", Saved(window=(5000, 5000, 800, 600)), monitor_gone),
]


@pytest.mark.parametrize("saved,check", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_window_starts_as_saved(e2e, appdata, saved, check):
    write_settings(e2e, saved)
    check(e2e, e2e.start())
