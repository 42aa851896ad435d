"""The real program with the virtual capture card shows the moving test
picture: the Xvfb screen has the eight bars where the aspect rectangle puts
them and black bars around it; two screens differ in the moving rows only;
after a resize of the window (WM_SIZE as from a user's drag) the picture is
drawn again at the new size and keeps moving; the log file switched on by
TALLOWMERE_PROTOKOLL gets statistics lines of its one form, with the new
window size; WM_CLOSE ends the program with 0; no shader errors."""
import re

from tm import card as tm_card
from tm import screen
from tm.wait import wait_until

FW, FH = 640, 360
CARD = (r'device "Virtual HD60" "\\?\usb#vid_0fd9&pid_0082#e2e&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"'
        f"\n  type NV12 {FW}x{FH} 60/1 matrix=bt709   # below 720 rows the default would be BT.601\n")

LOG_LINE = re.compile(r".* \| angezeigt [0-9]+\.[0-9]/s \| übersprungen [0-9]+ \| Durchläufe [0-9]+ \| "
                      r"warten [0-9.]+ ms \| umrechnen [0-9.]+ ms \| zeichnen [0-9.]+ ms \(davon Present [0-9.]+\) \| "
                      r"längster [0-9.]+ ms \| Fenster [0-9]+x[0-9]+ \| HDR-Ausgabe false \| Verzögerung [0-9]+\.[0-9] ms"
                      r"( \| bis zum Bildschirm [0-9]+\.[0-9] ms)?")

WAIT = 60  # seconds a broken program may keep a step waiting


def shown_and_moving(e2e, app, name):
    """The bars where the client area's aspect rectangle puts them, then a
    later screen with the same bars and the moving part changed. The
    screens are kept in the work folder (TM_E2E_KEEP=1)."""
    c = app.client()
    first = screen.capture(e2e.env, e2e.work / f"{name}-1.png")
    rep = screen.bars_shown(first, c, FW, FH)
    assert rep, f"{name}: the test bars are not where expected in a {c.w}x{c.h} client area:\n{rep!r}"

    def later():
        img = screen.capture(e2e.env)
        return img, screen.picture_moved(first, img, c, FW, FH)
    img, _ = wait_until(later, WAIT, f"{name}: the picture moving under unchanged bars", until=lambda v: v[1])
    img.save(e2e.work / f"{name}-2.png")
    return c


def test_picture_moves_and_follows_a_resize(e2e, prefix, d3d):
    for fake in ("mf.dll", "d3dcompiler_47.dll"):
        assert (e2e.bin / fake).is_file(), f"no {fake} (the virtual card and the shader compiler stand-in) in {e2e.bin}"
    card = tm_card.write(e2e.work / "card.txt", CARD)
    app = e2e.start(env={"TM_VIRTUAL_CARD": str(card), "TALLOWMERE_PROTOKOLL": "1"})

    def log():
        return e2e.log_file.read_text(encoding="utf-8") if e2e.log_file.is_file() else ""

    def shown():
        app.require_alive()
        return re.search(r"angezeigt [1-9]", log())
    wait_until(shown, WAIT, f"a log line counting shown pictures in {e2e.log_file}")

    before = shown_and_moving(e2e, app, "start")

    # window_size.exe: an outside X resize does not reach Wine's unmanaged
    # windows (tests/fakes/window_size).
    e2e.wine(e2e.bin / "window_size.exe", 900, 420, check=True)
    after = wait_until(app.client, WAIT, "a new client size",
                       until=lambda c: (c.w, c.h) != (before.w, before.h))

    def drawn_at_new_size():
        return screen.bars_shown(screen.capture(e2e.env), after, FW, FH)
    wait_until(drawn_at_new_size, WAIT, f"the bars at the {after.w}x{after.h} client's rectangle")
    assert app.client() == after, "the client area changed again"
    shown_and_moving(e2e, app, "resized")
    wait_until(lambda: f"| Fenster {after.w}x{after.h} |" in log(), WAIT,
               f"the log showing the new size {after.w}x{after.h}")

    app.close()
    lines = log().splitlines()
    assert lines, "no log lines"
    other = [line for line in lines if not LOG_LINE.fullmatch(line)]
    assert not other, f"{len(other)} log lines of another form: {other[:2]}"
    # The delay to the screen comes from the swap chain's frame statistics:
    # DXVK reports them, wined3d (E_NOTIMPL) does not.
    screen_lines = [line for line in lines if "bis zum Bildschirm" in line]
    if d3d == "dxvk":
        assert screen_lines, "DXVK reports frame statistics, the log must give the delay to the screen"
    else:
        assert not screen_lines, f"a delay to the screen without frame statistics: {screen_lines[:1]}"
    assert "Shader:" not in app.stderr(), f"shader errors: {[l for l in app.stderr().splitlines() if 'Shader:' in l]}"
