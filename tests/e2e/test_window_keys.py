"""The real tallowmere.exe under Wine + Xvfb, driven by xdotool: F11 and
Alt+Enter toggle full screen (and Alt+Enter leaves no menu mode behind), the
pointer hides in full screen after a quiet spell of 2 s, the wheel changes
the volume that reaches the settings file, WM_CLOSE ends it. What Windows
knows about the window comes from window_info.exe (tests/fakes/window_info)."""
import time

from tm.program import FRAMED, FULL_SCREEN
from tm.wait import wait_until

QUIET_SPELL = 2.0   # the program hides the pointer after this long without a movement
MARGIN = 0.1        # a look that ended this much before it cannot have seen it hidden


def pointer_hides_after_the_quiet_spell(app, x, tries=5):
    """Every look at the pointer that ended before the quiet spell was over
    must see it shown, and one at least must have; then it hides. A loaded
    machine only makes the looks later: a try without an early look moves
    the pointer again."""
    for attempt in range(tries):
        x.move_relative(7, 3) if attempt % 2 == 0 else x.move_relative(-7, -3)
        moved = time.monotonic()  # after the movement was sent: the program saw it no earlier
        early = []

        def look():
            cursor = app.report().cursor
            ended = time.monotonic() - moved
            if ended < QUIET_SPELL - MARGIN:
                assert cursor == "shown", f"pointer hidden {ended:.2f} s after a movement"
                early.append(ended)
            return cursor
        wait_until(look, 30, "the pointer hidden after the quiet spell", until=lambda c: c == "hidden")
        if early:
            return early
    raise AssertionError(f"in {tries} tries no look at the pointer ended within {QUIET_SPELL - MARGIN} s")


def test_window_keys(e2e, appdata):
    app = e2e.start()
    assert app.field("style") == FRAMED, "framed style expected"
    assert app.field("title") == "Tallowmere"
    normal = app.field("rect")
    app.focus()
    x = e2e.x

    # F11 toggles full screen.
    x.key("F11")
    app.wait_field("rect", e2e.whole_screen())
    assert app.field("style") == FULL_SCREEN, "F11: popup style expected"
    x.key("F11")
    app.wait_field("rect", normal)
    assert app.field("style") == FRAMED, "F11 again: framed style expected"

    # Alt+Enter toggles and leaves no menu mode: the Alt release comes before
    # the next key, and in menu mode the menu loop would eat that key.
    x.key("alt+Return")
    app.wait_field("rect", e2e.whole_screen())
    x.key("F11")
    app.wait_field("rect", normal)
    assert app.field("menumode") == "0", "Alt+Enter left the window in menu mode"
    x.key("alt+Return")
    app.wait_field("style", FULL_SCREEN)
    x.key("alt+Return")
    app.wait_field("rect", normal)
    x.key("F11")
    app.wait_field("rect", e2e.whole_screen())
    assert app.field("menumode") == "0", "menu mode after Alt+Enter (3)"

    # The pointer hides after 2 s in full screen, and shows again on a movement.
    app.wait_field("style", FULL_SCREEN)
    early = pointer_hides_after_the_quiet_spell(app, x)
    print(f"pointer seen shown {max(early):.2f} s after the movement, then hidden")
    x.move_relative(-7, -3)
    wait_until(lambda: app.report().cursor, 30, "the pointer shown again after a movement", until=lambda c: c == "shown")
    x.key("F11")
    app.wait_field("rect", normal)

    # The wheel changes the saved volume (saved by the first tick more than
    # 2 s after the change).
    x.wheel(3)
    e2e.wait_saved(lambda s: s["volume"], 0.85, what="the saved volume")

    app.close()
    assert app.saved()["fullscreen"] is False, "fullscreen not false in the saved settings"
