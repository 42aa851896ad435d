"""The tour: one session of the real tallowmere.exe as a user would have it,
with the virtual card (two devices), a PulseAudio of its own whose card
endpoint carries a 1 kHz tone. Every key of the keyboard table, the mouse
actions and every command of the context menu (chosen by its label) are used
once at least, and after each step the test looks at what the user sees
(title, window geometry, the picture and the overlay on the Xvfb screen, the
sound on the output) and at what is stored (the settings file, the
screenshot files).

A key that must do nothing is followed by a marker key (T, always on top,
twice): keys are handled in order, so once the marker's effect shows, the
first key's would have shown too."""
import re

from tm import screen, sound
from tm.program import FRAMED, FULL_SCREEN
from tm.wait import wait_until

DASH = "\u2013"
LINK1 = r"\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
LINK2 = r"\\?\usb#vid_046d&pid_082d&mi_00#8&1&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
KEY1 = LINK1.lower()
# The automatic choice is the Cam Link (score 10); the webcam scores -40.
# Its 720p60 NV12 is the mode chosen for the 60 Hz display.
CARDS = f'''device "Cam Link 4K" "{LINK1}"
  type NV12 1280x720 60/1 matrix=bt709 range=limited
  type YUY2 1280x720 30/1
  type NV12 640x360 60/1 matrix=bt709 range=limited
device "HD Pro Webcam C920" "{LINK2}"
  type YUY2 640x480 30/1 matrix=bt601
'''
CARD_TITLE = f"Cam Link 4K {DASH} Tallowmere"
WEBCAM_TITLE = f"HD Pro Webcam C920 {DASH} Tallowmere"
NAMED_TITLE = f"Konsole (Cam Link 4K) {DASH} Tallowmere"
T = 60  # seconds a step may take on a loaded machine before it counts as not happening


class Tour:
    def __init__(self, e2e, app):
        self.e2e, self.app, self.x = e2e, app, e2e.x
        self.normal = None
        self.client_at_start = None

    # --- what the user sees ---------------------------------------------------------
    def screen(self):
        return screen.capture(self.e2e.env)

    def bars(self, fw, fh, c=None):
        """The test card's bars where aspect auto puts a fw x fh frame."""
        c = c or self.app.client()
        rep = screen.bars_shown(self.screen(), c, fw, fh)
        return rep

    def wait_bars(self, fw, fh, what):
        wait_until(lambda: self.bars(fw, fh), T, f"{what}: the {fw}x{fh} bars where they belong")

    def bands(self, c):
        """Overlay text stands over the black bars of the letterboxed
        picture: the toasts below it, the info panel's top lines above it."""
        lb = (c.h - c.w * 9 // 16) // 2
        below = (c.x, c.y + c.h - lb + 4, c.x + c.w, c.y + c.h)
        above_left = (c.x, c.y, c.x + c.w // 2, c.y + lb - 4)
        above = (c.x, c.y, c.x + c.w, c.y + lb - 4)
        return below, above_left, above

    def text_below(self, c):
        return self.screen().crop(*self.bands(c)[0]).lit(60) > 0

    def no_text_below(self, c):
        return self.screen().crop(*self.bands(c)[0]).lit(10) == 0

    def text_above(self, c=None):
        c = c or self.app.client()
        return self.screen().crop(*self.bands(c)[1]).lit(60) > 0

    def no_text_above(self, c=None):
        c = c or self.app.client()
        return self.screen().crop(*self.bands(c)[2]).lit(10) == 0

    def toast_after(self, what, action):
        """With the bottom band clear (a toast lasts 1.8 s), the action shows
        a toast there. The client is measured first, so that each look is
        one capture."""
        c = self.app.client()
        wait_until(lambda: self.no_text_below(c), T, f"{what}: the bottom band clear before")
        action()
        wait_until(lambda: self.text_below(c), 10, f"{what}: a toast at the bottom")

    def toast_after_menu(self, what, *labels):
        """toast_after for a menu command: looked for as soon as the Return
        is pressed, not after the menu has closed."""
        c = self.app.client()
        wait_until(lambda: self.no_text_below(c), T, f"{what}: the bottom band clear before")
        self.app.menu.choose(*labels, then=lambda: wait_until(lambda: self.text_below(c), 10,
                                                              f"{what}: a toast at the bottom"))

    def red_at(self, x, y):
        c = self.app.client()
        return self.screen().pixel(c.x + x, c.y + y)[0]

    def black_bar_red(self):
        """The card's black bar (bar 8) in the picture's top rows, for any
        aspect whose picture spans the width."""
        c = self.app.client()
        return self.screen().pixel(c.x + c.w * 15 // 16, c.y + c.h // 2 - 30)[0]

    # --- the sound on the output ------------------------------------------------------
    def peak(self, sink="lautsprecher"):
        return sound.output_peak(self.e2e.env, sink)

    def sound_at(self, volume, what):
        """The tone's peak: 0.5 x volume^2 (the gain)."""
        g = 0.5 * volume * volume
        lo, hi = g * 0.9 - 0.001, g * 1.1 + 0.001
        wait_until(self.peak, T, f"{what}: the output's peak within {lo:.4f}-{hi:.4f}",
                   until=lambda v: v[1] >= 9000 and lo <= v[0] <= hi)

    def silent(self, what):
        wait_until(self.peak, T, f"{what}: the output silent", until=lambda v: v[1] >= 9000 and v[0] <= 0.0005)

    def streams(self, want, what):
        wait_until(lambda: sound.streams(self.e2e.env), T, f"{what}: streams (capture, playback)",
                   until=lambda v: v == want)

    # --- the window ----------------------------------------------------------------
    def rect(self):
        return self.app.rect()

    def fullscreen_now(self):
        i = self.app.info()
        return i.get("rect") == self.e2e.whole_screen() and i.get("style") == FULL_SCREEN

    def framed_at(self, rect):
        i = self.app.info()
        return i.get("rect") == " ".join(map(str, rect)) and i.get("style") == FRAMED

    def frameless_at_client(self):
        i = self.app.info()
        x0, y0, x1, y1 = (int(v) for v in i["rect"].split())
        w, h = (int(v) for v in i["client"].split())
        return (x1 - x0, y1 - y0) == (w, h) and (x0, y0, w, h) == self.client_at_start

    def wait(self, probe, what, timeout=T):
        return wait_until(probe, timeout, what)

    def nothing_happens(self, key, rect, what):
        """The key changes nothing; the marker (T twice) after it shows that
        the key has been handled."""
        self.x.key(key)
        self.x.key("t")
        self.wait(self.app.topmost, f"{what}: the marker key T after it")
        assert self.framed_at(rect), f"{what}: the window changed to {self.app.info()}"
        self.x.key("t")
        self.wait(lambda: not self.app.topmost(), f"{what}: the marker key T again")

    def shots(self):
        p = self.e2e.pictures
        return sorted(p.glob("Tallowmere *.png"), key=lambda f: f.stat().st_mtime) if p.is_dir() else []

    def profile(self, *keys):
        s = self.e2e.saved()
        return [s["devices"][KEY1][k] for k in keys]

    def wait_profile(self, want, what):
        self.e2e.wait_saved(lambda s: [s["devices"][KEY1][k] for k in
                                       ("matrix", "range", "hdr", "deinterlace", "aspect")], want, what=what)


def endpoint(e2e, kind, name):
    """The id of an endpoint, as the program's listing code finds it (the
    same code in audio_driver.exe)."""
    out = e2e.wine(e2e.bin / "audio_driver.exe", input=f"list {kind}\nquit\n".encode(), check=True).out
    for line in out.splitlines():
        if line == "end":
            break
        fields = line.split("\t")
        if len(fields) > 1 and fields[1] == name:
            return fields[0]
    raise AssertionError(f"no {kind} endpoint {name!r} in:\n{out}")


def test_tour(e2e, prefix, pulse, wine_version):
    card = e2e.work / "card.txt"
    card.write_text(CARDS, encoding="utf-8")
    # No start hint (it shares the bottom band with the toasts) and a client
    # area taller than 16:9: the picture is letterboxed, so the toasts and
    # the info panel stand over black bars, where they are easy to see.
    e2e.settings.parent.mkdir(parents=True)
    e2e.settings.write_text('{"hint_shown": 5, "window": [100, 40, 648, 587]}\n', encoding="utf-8")
    # The card's sound: a steady 1 kHz tone of amplitude 0.5.
    tone = sound.Tone(e2e.env)
    e2e.on_cleanup(tone.stop)
    # The endpoints' ids come from the registry the prefix's first process
    # that lists them fills: listed once before the program, as on a
    # machine where the program is not the first.
    e2e.wine(e2e.bin / "audio_driver.exe", input=b"list capture\nlist render\nquit\n", check=True)

    # --- start: the card runs, its picture and its sound ------------------------------
    app = e2e.start("--lang", "de", env={"TM_VIRTUAL_CARD": str(card)})
    t = Tour(e2e, app)
    x, menu = e2e.x, app.menu
    app.wait_field("title", CARD_TITLE, T)
    assert app.field("style") == FRAMED, "framed style expected"
    t.wait_bars(1280, 720, "start")
    t.streams((1, 1), "start: the sound runs")
    t.sound_at(1.0, "start")
    t.normal = normal = t.rect()
    c = app.client()
    t.client_at_start = (c.x, c.y, c.w, c.h)
    print(f"window {normal}, client {c}")
    app.focus()

    # --- keyboard: the window modes at once; T, I, M and the volume saved together
    x.key("F11")
    t.wait(t.fullscreen_now, "F11: full screen")
    t.wait_bars(1280, 720, "full screen")
    x.key("F11")
    t.wait(lambda: t.framed_at(normal), f"F11 again: back at {normal}")

    # Enter alone does nothing; Alt+Enter toggles; Escape leaves, and outside
    # full screen does nothing.
    t.nothing_happens("Return", normal, "Enter")
    x.key("alt+Return")
    t.wait(t.fullscreen_now, "Alt+Enter: full screen")
    assert app.field("menumode") == "0", "Alt+Enter left the window in menu mode"
    # In menu mode Escape would only end the menu mode: back at the normal
    # rectangle shows that the key reached the window.
    x.key("Escape")
    t.wait(lambda: t.framed_at(normal), f"Escape: back at {normal}")
    t.nothing_happens("Escape", normal, "Escape outside full screen")

    x.key("f")
    t.wait(t.fullscreen_now, "F: full screen")
    x.key("f")
    t.wait(lambda: t.framed_at(normal), "F again: back")

    x.key("b")
    t.wait(t.frameless_at_client, f"B: the client area the whole window at {t.client_at_start}")
    x.key("b")
    t.wait(lambda: t.framed_at(normal), f"B again: the framed window back at {normal}")
    c = app.client()
    assert (c.x, c.y, c.w, c.h) == t.client_at_start, f"B twice: client {c}, was {t.client_at_start}"

    x.key("t")
    t.wait(app.topmost, "T: topmost")
    assert t.no_text_above(), "text above the picture before I"
    x.key("i")
    t.wait(t.text_above, "I: the info panel at the top left")

    t.toast_after("Down", lambda: x.key("Down"))
    t.sound_at(0.95, "Down")
    t.toast_after("M", lambda: x.key("m"))
    t.silent("M")
    e2e.wait_saved(lambda s: (s["topmost"], s["info"], s["volume"], s["muted"]), (True, True, 0.95, True),
                   what="T, I, Down, M saved")

    x.key("t", "i", "m", "Up")
    t.wait(lambda: not app.topmost(), "T again: not topmost")
    t.wait(t.no_text_above, "I again: the panel gone")
    t.sound_at(1.0, "M, Up")

    t.toast_after("S", lambda: x.key("s"))
    t.wait(lambda: len(t.shots()) == 1, f"S: a screenshot file in {e2e.pictures}")
    shot = t.shots()[0]
    print(shot.name)
    rep = screen.file_bars(shot, 1280, 720)
    assert rep, f"S: the file is not the frame's picture:\n{rep}"

    # --- mouse ------------------------------------------------------------------------
    x.click(1, repeat=2, delay_ms=80)
    t.wait(t.fullscreen_now, "double-click: full screen")
    x.click(1, repeat=2, delay_ms=80)
    t.wait(lambda: t.framed_at(normal), "double-click again: back")

    t.toast_after("wheel", lambda: x.wheel(2))
    t.sound_at(0.9, "wheel down")
    e2e.wait_saved(lambda s: (s["topmost"], s["info"], s["volume"], s["muted"]), (False, False, 0.9, False),
                   what="T, I, M, Up, wheel saved")
    x.wheel(-2)
    t.sound_at(1.0, "wheel up")

    # --- the context menu ----------------------------------------------------------
    menu.open()
    assert app.field("menumode") == "1", "right click: the window is not in menu mode"
    x.key("Escape")
    app.wait_field("menumode", "0", T)
    menu.wait_closed(what="Escape: the popup gone from the screen")

    menu.choose("Vollbild")
    t.wait(t.fullscreen_now, "Vollbild: full screen")
    menu.choose("Vollbild")
    t.wait(lambda: t.framed_at(normal), "Vollbild again: back")

    menu.choose("Immer im Vordergrund")
    t.wait(app.topmost, "Immer im Vordergrund: topmost")
    menu.choose("Ohne Fensterrahmen")
    t.wait(t.frameless_at_client, f"Ohne Fensterrahmen: frameless at {t.client_at_start}")
    menu.choose("Ton")
    t.silent("Ton")
    e2e.wait_saved(lambda s: (s["topmost"], s["borderless"], s["muted"]), (True, True, True),
                   what="the three menu toggles saved")
    x.key("t", "b", "m")
    t.wait(lambda: t.framed_at(normal), "B after the menu: the frame back")
    t.wait(lambda: not app.topmost(), "T after the menu: not topmost")
    t.sound_at(1.0, "M after the menu")

    for label, v in (("75 %", 0.75), ("50 %", 0.5), ("25 %", 0.25), ("10 %", 0.1)):
        menu.choose("Lautstärke", label)
        t.sound_at(v, f"Lautstärke {label}")
    e2e.wait_saved(lambda s: s["volume"], 0.1, what="Lautstärke 10 % saved")
    t.toast_after_menu("Lautstärke 100 %", "Lautstärke", "100 %")
    t.sound_at(1.0, "Lautstärke 100 %")

    card_endpoint = "Digital Audio Interface (Cam Link 4K)"
    card_id = endpoint(e2e, "capture", card_endpoint)
    menu.choose("Tonquelle", "Kein Ton")
    t.streams((0, 0), "Kein Ton: the streams gone")
    e2e.wait_saved(lambda s: s["audio_source"], "Off", what="Kein Ton saved")
    menu.choose("Tonquelle", card_endpoint)
    t.streams((1, 1), "the card's endpoint: the sound")
    t.sound_at(1.0, "Tonquelle: the card's endpoint")
    e2e.wait_saved(lambda s: s["audio_source"]["Id"], card_id, what="the card's endpoint saved as its id")
    menu.choose("Tonquelle", "Automatisch")
    t.sound_at(1.0, "Tonquelle Automatisch")

    phones_id = endpoint(e2e, "render", "Kopfhörer")
    menu.choose("Tonausgabe", "Kopfhörer")
    wait_until(lambda: t.peak("kopfhoerer"), T, "Kopfhörer: the tone there",
               until=lambda v: v[1] >= 9000 and 0.45 < v[0] < 0.55)
    t.streams((1, 0), "Kopfhörer: no stream on Lautsprecher")
    e2e.wait_saved(lambda s: (s["audio_source"], s["audio_output"]), ("Auto", phones_id),
                   what="Tonquelle Automatisch, Tonausgabe Kopfhörer saved")
    menu.choose("Tonausgabe", "Standardgerät von Windows")
    t.sound_at(1.0, "Tonausgabe: the Windows default")

    # The sound channels, each saved in the card's profile, the sound going
    # on. The card's tone is the same on both channels, so each choice plays
    # it at the same level (test_audio_channels tells the channels apart).
    for label, text in (("Linker Kanal auf beiden Seiten", "left"), ("Mono", "mono")):
        menu.choose(label)
        e2e.wait_saved(lambda s: s["devices"][KEY1].get("audio_channels"), text, what=f"{label} saved")
        t.sound_at(1.0, label)
    menu.choose("Tonkanäle: wie geliefert")
    e2e.wait_saved(lambda s: len(s["devices"]), 0, what="Tonkanäle: wie geliefert: the profile goes")
    t.sound_at(1.0, "Tonkanäle: wie geliefert")

    menu.choose("Videoquelle", "HD Pro Webcam C920")
    app.wait_field("title", WEBCAM_TITLE, T)
    t.wait_bars(640, 480, "the webcam's picture")
    e2e.wait_saved(lambda s: s["audio_output"] is None and s["device"] == LINK2, True,
                   what="Tonausgabe Standard, Videoquelle webcam saved")
    menu.choose("Videoquelle", "Cam Link 4K")
    app.wait_field("title", CARD_TITLE, T)
    menu.choose("Videoquelle", "Automatisch")
    e2e.wait_saved(lambda s: s["device"], None, what="Videoquelle Automatisch saved")
    assert app.field("title") == CARD_TITLE, "Automatisch: title"

    # --- Bild: four rounds, each saved and shown --------------------------------------
    auto_matrix = re.compile(r"Automatisch \((BT\.[0-9]+|–)\)")
    auto_range = re.compile(r"Automatisch \(([0-9]+–[0-9]+|–)\)")
    # Round 1: the colours as the card sends them, the 4:3 rectangle.
    for path in (("Scharfe Pixel",), ("Seitenverhältnis", "4:3"), ("Farben", "BT.709"),
                 ("Farben", "Begrenzter Bereich"), ("HDR", "Aus"), ("Halbbilder", "Nicht auflösen")):
        menu.choose("Bild", *path)
    t.wait_profile(["bt709", "limited", "sdr", "off", "classic"], "round 1 saved as chosen")
    assert e2e.saved()["sharp"] is True, "Scharfe Pixel: not saved"
    t.wait_bars(4, 3, "4:3")
    # Limited-range black shown as black.
    t.wait(lambda: 0 <= t.black_bar_red() <= 6, "limited range: the black bar black")
    # Round 2: full range lifts the black; 21:9 is 270 rows high in 640 x
    # 560. The card's black (code 16) taken as full range is 16/255; read as
    # PQ it is 0.1 cd/m2, which the shipped shader (Wine 10) maps to 8 for
    # the normal display, as the CPU reference does; Wine 8's stand-in does
    # not tone-map and shows the lifted code as it is.
    lifted = {8: (12, 40), 10: (7, 10)}[wine_version]
    for path in (("Weich",), ("Seitenverhältnis", "21:9"), ("Farben", "BT.2020"), ("Farben", "Voller Bereich"),
                 ("HDR", "HDR10"), ("Halbbilder", "Auflösen, oberes zuerst")):
        menu.choose("Bild", *path)
    t.wait_profile(["bt2020", "full", "pq", "top", "ultrawide"], "round 2 saved as chosen")
    assert e2e.saved()["sharp"] is False, "Weich: not saved"
    t.wait(lambda: lifted[0] <= t.black_bar_red() <= lifted[1], f"full range: the black bar lifted to {lifted}")
    c = app.client()
    assert t.red_at(c.w // 16, c.h // 2 - 125) >= 120 and t.red_at(c.w // 16, c.h // 2 - 145) <= 8, \
        "21:9: the picture's top edge is not 135 rows above the middle"
    # Round 3: stretched over the whole client area.
    for path in (("Seitenverhältnis", "Aufs Fenster ziehen"), ("Farben", "BT.601"), ("HDR", "HLG"),
                 ("Halbbilder", "Auflösen, unteres zuerst")):
        menu.choose("Bild", *path)
    t.wait_profile(["bt601", "full", "hlg", "bottom", "stretch"], "round 3 saved as chosen")
    t.wait(lambda: t.red_at(c.w // 16, 3) >= 120, "stretch: the picture reaching the top")
    # Round 4: fill, then everything automatic again, 16:9 last: the card's bars.
    menu.choose("Bild", "Seitenverhältnis", "Fenster füllen")
    e2e.wait_saved(lambda s: s["devices"][KEY1]["aspect"], "fill", what="Fenster füllen saved")
    for path in (("Farben", auto_matrix), ("Farben", auto_range), ("HDR", "Automatisch"),
                 ("Halbbilder", "Automatisch"), ("Seitenverhältnis", "16:9")):
        menu.choose("Bild", *path)
    t.wait_profile(["auto", "auto", "auto", "auto", "wide"], "round 4 saved as chosen")
    t.wait_bars(16, 9, "16:9")
    # Automatic aspect: the profile is at its defaults and goes.
    menu.choose("Bild", "Seitenverhältnis", "Automatisch")
    e2e.wait_saved(lambda s: len(s["devices"]), 0, what="the profile at its defaults removed")
    assert '"devices": {}' in e2e.settings.read_text(encoding="utf-8"), "devices not written as {}"

    # --- name this card ------------------------------------------------------------
    menu.choose("Videoquelle", "Dieser Karte einen Namen geben …")
    dialog = wait_until(lambda: x.search(name="^Name für die Karte$"), T, "the naming dialog")[0]
    dx, dy, dw, dh = x.geometry(dialog)
    # Focus follows the pointer: into the dialog, whose name field takes the
    # focus. Typed before Windows' focus is there, the letters would reach
    # the main window as its keys (S a screenshot, ...).
    x.move(dx + dw // 2, dy + dh // 2)
    wait_until(app.report, T, "the naming dialog's name field with the focus",
               until=lambda r: r.foreground_title == "Name für die Karte" and r.focus_class.lower() == "edit")
    x.type("  Konsole  ")
    x.key("Return")
    t.wait(lambda: not x.search(name="^Name für die Karte$"), "the dialog closed")
    app.wait_field("title", NAMED_TITLE, T)
    e2e.wait_saved(lambda s: s["devices"][KEY1]["name"], "Konsole", what="the name saved")
    app.focus()

    # --- Infos einblenden, the tearing item (Wine reports tearing support) --------------
    tearing = "Vollbild ohne Warten auf den Monitor"
    menu.choose("Infos einblenden")
    t.wait(t.text_above, "Infos einblenden: the panel")
    menu.choose(tearing)
    e2e.wait_saved(lambda s: (s["info"], s["tearing"]), (True, True), what="info and tearing saved")
    menu.choose("Infos einblenden")
    t.wait(t.no_text_above, "Infos einblenden again: the panel gone")
    menu.choose(tearing)

    # --- Format 640 x 360, a screenshot of it --------------------------------------------
    menu.choose("Format", "640 × 360  ·  60 Hz  ·  NV12")
    e2e.wait_saved(lambda s: s["devices"][KEY1]["mode"], {"width": 640, "height": 360, "fps": 60.0, "format": "NV12"},
                   what="Format 640 x 360 saved")
    t.wait_bars(640, 360, "640 x 360")
    before = len(t.shots())
    menu.choose("Bildschirmfoto")
    t.wait(lambda: len(t.shots()) > before, "Bildschirmfoto: a new file")
    rep = screen.file_bars(t.shots()[-1], 640, 360)
    assert rep, f"Bildschirmfoto: not the 640 x 360 frame:\n{rep}"

    # --- Fenstergröße of the 640 x 360 mode: black bars away, 200 %, 50 %, 100 % ---------
    def client_is(w, h):
        c = app.client()
        return (c.w, c.h) == (w, h)

    def fits_16_9():
        """The client keeps 16:9, is 200 % (1280 x 720) or the largest that
        fits the screen with its frame."""
        i = app.info()
        c = app.client(i)
        x0, y0, x1, y1 = (int(v) for v in i["rect"].split())
        sw, sh = e2e.screen()
        return abs(c.w * 9 - c.h * 16) <= 16 and x0 >= 0 and y0 >= 0 and x1 <= sw and y1 <= sh and c.w > 1000
    menu.choose("Fenstergröße", "Schwarze Ränder entfernen")
    t.wait(lambda: client_is(640, 360), "Schwarze Ränder entfernen: a 640 x 360 client")
    app.focus()
    menu.choose("Fenstergröße", "Doppelte Größe")
    t.wait(fits_16_9, "200 %: the largest 16:9 client that fits")
    app.focus()
    menu.choose("Fenstergröße", "Halbe Größe")
    t.wait(lambda: client_is(320, 180), "50 %: a 320 x 180 client")
    app.focus()
    menu.choose("Fenstergröße", "Originalgröße")
    t.wait(lambda: client_is(640, 360), "100 %: a 640 x 360 client")
    app.focus()

    menu.choose("Format", "Automatisch")
    e2e.wait_saved(lambda s: s["devices"][KEY1]["mode"], None, what="Format Automatisch: the mode gone")
    t.wait_bars(1280, 720, "back at 1280 x 720")

    # --- Ordner mit Bildschirmfotos öffnen ----------------------------------------------
    # Wine's explorer shows the folder in a window of its own process, named
    # after the folder; it takes the activation, the program goes on. Alt+F4
    # over it (focus follows the pointer) closes it again, once Windows has
    # made it the foreground window.
    def folder_window():
        return [w for w in x.top_windows() if w[0] == "Tallowmere" and w[1] == "explorer.exe"]
    menu.choose("Ordner mit Bildschirmfotos öffnen")
    _, _, fw, fh, fx, fy = wait_until(folder_window, T, "a window showing the screenshot folder")[0]
    x.move(fx + fw // 2, fy + fh // 2)
    wait_until(app.report, T, "the folder window in the foreground",
               until=lambda r: r.foreground_title == "Tallowmere" and not r.foreground)
    x.key("alt+F4")
    t.wait(lambda: not folder_window(), "the folder window closed")
    app.focus()
    assert app.field("title") == NAMED_TITLE, "after the folder: title"

    # --- Beenden ----------------------------------------------------------------------
    menu.choose("Beenden")
    app.wait_end(T)
    s = e2e.saved()
    assert (s["volume"], s["muted"], s["topmost"], s["info"], s["fullscreen"], s["borderless"], s["tearing"]) == \
        (1.0, False, False, False, False, False, False), "the saved state after Beenden"
    assert s["devices"][KEY1]["name"] == "Konsole", "the name lost at the end"
