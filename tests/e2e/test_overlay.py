"""The overlay texts of the real tallowmere.exe, checked on captures of the
Xvfb screen, every run in one fresh prefix of its own (its own settings file):
  1. No card, German, first start: "Keine Capture-Karte gefunden." centred
     in the large font, the start hint at the bottom; I shows the info panel
     top left.
  2. No card, --lang en, hint_shown 5: the centre text differs from the
     German one, no hint; the wheel's volume toast shows at the bottom and is
     gone again after its 1.8 s.
  3. A busy virtual card, hint_shown 4: the three-line busy message, and the
     hint (the fifth start still shows it).
  4. A Magewell card without input signal that keeps delivering frames: the
     no-signal text at the bottom, no state message over the picture."""
import re
import time

from tm import screen
from tm.wait import wait_until

# A toast is fully shown for 1.4 s after the wheel message arrives (which is
# after the click), then fades out until 1.8 s.
TOAST_FULL = 1.4
TOAST_LIFE = 1.8


class Overlay:
    """Captures of the program's client area and its three regions: the
    panel's corner, the middle band, the bottom band."""

    def __init__(self, e2e, app):
        self.e2e, self.app = e2e, app
        self.c = app.client()

    def shot(self, name=None):
        img = screen.capture(self.e2e.env).client(self.c)
        if name:
            img.save(self.e2e.work / f"{name}.png")
        return img

    def top_left(self, img):
        return screen.ink(img, 0, 0, self.c.w // 2, self.c.h // 4)

    def middle(self, img):
        return screen.ink(img, 0, self.c.h // 4, self.c.w, 3 * self.c.h // 4)

    def bottom(self, img):
        return screen.ink(img, 0, 3 * self.c.h // 4, self.c.w, self.c.h)

    def settled(self, name, *regions, timeout=60):
        """A capture in which every region shows text and that shows the
        same as the capture before it (nothing fading or moving)."""
        last = [None]

        def probe():
            img = self.shot()
            inks = [r(img) for r in regions]
            same = last[0] is not None and inks == last[0][1]
            last[0] = (img, inks)
            return img if same and all(i.count for i in inks) else None
        img = wait_until(probe, timeout, f"text in {[r.__name__ for r in regions]}, settled")
        img.save(self.e2e.work / f"{name}.png")
        return img

    def centred(self, what, ink):
        dx = ink.minx + ink.maxx + 1 - self.c.w
        dy = ink.miny + ink.maxy + 1 - self.c.h
        assert abs(dx) <= 4, f"{what}: not centred horizontally ({ink} in {self.c.w}x{self.c.h})"
        # Glyph ink sits a little above the middle of its lines (descenders are short).
        assert abs(dy) <= 12, f"{what}: not centred vertically ({ink} in {self.c.w}x{self.c.h})"
        assert ink.ring == 0, f"{what}: the text is not on a dark box ({ink.ring} light pixels around it)"


def set_hint_shown(e2e, n):
    assert e2e.settings.is_file(), "no settings file"
    text = re.sub(r'"hint_shown": *[0-9]+', f'"hint_shown": {n}', e2e.settings.read_text(encoding="utf-8"))
    e2e.settings.write_text(text, encoding="utf-8")
    assert f'"hint_shown": {n}' in text, "could not set hint_shown"


def toast_shows_and_goes(e2e, o):
    """The wheel's toast: seen at the bottom, centred; gone, never while it
    must still be fully shown, and gone in every frame drawn after its life.
    For that last part the I key is the marker: pressed after the toast's
    life was over, the info panel it toggles is drawn so later still, and
    the capture that shows the change must not show the toast (a loaded machine
    presents later, never earlier, so neither part depends on the load)."""
    band = (0, 3 * o.c.h // 4, o.c.w, o.c.h)
    clicked = time.monotonic()
    e2e.x.wheel(1)

    def look():
        img = o.shot()
        return time.monotonic(), img
    seen, img = wait_until(look, 30, "the volume toast at the bottom", until=lambda v: v[1].crop(*band).lit(67) > 0)
    img.save(e2e.work / "toast.png")
    b = o.bottom(img)
    assert abs(b.minx + b.maxx + 1 - o.c.w) <= 4, f"the toast is not centred: {b}"

    # Gone: not a single lit pixel left in the bottom band (over the black
    # window the box itself is invisible; the fading text is the last to go).
    # Looked at until its life is over (its life began before it was seen).
    over = seen + TOAST_LIFE + 0.1
    gone_at = None
    while time.monotonic() < over and gone_at is None:
        ended, img = look()
        if img.crop(*band).lit(10) == 0:
            gone_at = ended
            assert ended - clicked >= TOAST_FULL, f"the toast was gone {ended - clicked:.2f} s after the wheel"
    print(f"toast seen {seen - clicked:.2f} s after the wheel"
          + (f", gone {gone_at - clicked:.2f} s after it" if gone_at else ""))
    # A frame drawn after its life, without it.
    wait_until(look, 30, "the toast gone in a frame after its life",
               until=lambda v: v[0] >= over and v[1].crop(*band).lit(10) == 0)
    panel = o.top_left(o.shot()).count > 0  # shown since the first run's I (a saved setting)
    e2e.x.key("i")
    img = wait_until(o.shot, 30, "the info panel toggled by I", until=lambda img: (o.top_left(img).count > 0) != panel)
    assert img.crop(*band).lit(10) == 0, "the toast is still there in a frame drawn after its life"
    e2e.x.key("i")


def test_overlay_texts(e2e, prefix):
    # 1. No card, German, first start.
    app = e2e.start("--lang", "de")
    o = Overlay(e2e, app)
    de = o.settled("de", o.middle, o.bottom)
    m = o.middle(de)
    print(f"middle: {m}")
    o.centred("no-card message", m)
    # Two lines of the 20 px semibold font; the normal 14 px font would give ~30.
    de_height = m.height
    assert de_height >= 38, f"the no-card message is not in the large font (ink height {de_height})"
    b = o.bottom(de)
    # The hint's box ends 32 px above the lower edge; its text 10 px inside.
    assert o.c.h - 50 <= b.maxy <= o.c.h - 40, f"hint not at the bottom place: {b}"
    assert o.top_left(de).count == 0, "text in the top left corner before I was pressed"
    app.focus()
    e2e.x.key("i")
    panel = o.settled("panel", o.top_left)
    t = o.top_left(panel)
    print(f"info panel: {t}")
    # Box at (16, 16), text 10 px inside it.
    assert 26 <= t.minx <= 30 and 26 <= t.miny <= 32, f"the info panel is not at the top left margin: {t}"
    assert t.ring == 0, "the info panel text is not on a dark box"
    app.close()

    # 2. No card, English, hint shown five times: the toast.
    set_hint_shown(e2e, 5)
    app = e2e.start("--lang", "en")
    o = Overlay(e2e, app)
    en = o.settled("en", o.middle)
    o.centred("no-card message (English)", o.middle(en))
    differ = en.differing(de) if (en.w, en.h) == (de.w, de.h) else en.w * en.h
    print(f"pixels that differ from the German window: {differ}")
    assert differ > 500, f"the English screen does not differ from the German one ({differ})"
    assert o.bottom(en).count == 0, "the start hint showed after five starts"
    app.focus()
    toast_shows_and_goes(e2e, o)
    app.close()

    # 3. Busy card, fifth start.
    set_hint_shown(e2e, 4)
    card = e2e.work / "card.txt"
    card.write_text(r'''device "Game Capture HD60 X" "\\?\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  open=0x80070020
  type NV12 1920x1080 60/1
''', encoding="utf-8")
    app = e2e.start("--lang", "en", env={"TM_VIRTUAL_CARD": str(card)})
    o = Overlay(e2e, app)
    busy = o.settled("busy", o.middle, o.bottom)
    m = o.middle(busy)
    print(f"middle: {m}")
    o.centred("busy message", m)
    assert m.height >= de_height + 15, f"the busy message is not three lines: {m}"
    app.close()

    # 4. Magewell card without signal, delivering frames.
    set_hint_shown(e2e, 5)
    card.write_text(r'''device "00-00 Pro Capture HDMI 4K+" "\\?\pci#ven_1cd7&dev_0012&subsys_00011cd7&rev_00#4&1f7c9e3&0&0010#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global"
  type NV12 1280x160 60/1
''', encoding="utf-8")
    mw = e2e.work / "mw.txt"
    mw.write_text(r"channel path=\\?\pci#ven_1cd7&dev_0012&subsys_00011cd7&rev_00#4&1f7c9e3&0&0010#{65e8773d} state=0"
                  "\n", encoding="utf-8")
    app = e2e.start("--lang", "de", env={"TM_VIRTUAL_CARD": str(card), "TM_FAKE_MAGEWELL": e2e.winepath_w(mw)})
    o = Overlay(e2e, app)
    img = o.settled("mw", o.bottom)
    b = o.bottom(img)
    print(f"bottom: {b}")
    assert abs(b.minx + b.maxx + 1 - o.c.w) <= 4, f"the no-signal text is not centred: {b}"
    # The wide picture fills the middle band's centre; a state message would
    # darken it under its box.
    pic = screen.ink(img, o.c.w // 2 - 60, o.c.h // 2 - 20, o.c.w // 2 + 60, o.c.h // 2 - 8)
    print(f"picture at the centre: {pic}")
    assert pic.bright_min >= 120, f"the picture at the centre is covered (a state message?): {pic}"
    app.close()
