"""Screenshots of the real tallowmere.exe with the virtual card, in a prefix
of its own whose Pictures is a real folder (a new prefix links it to $HOME):
  1. S before the first frame: the failure toast, no folder, no file.
  2. NV12 1366 x 200 bars: S writes one PNG of exactly that size whose bar
     centres match, the success toast shows (wider than the failure one),
     and a second process (clipdump.exe) reads the same picture from the
     clipboard as a bottom-up CF_DIB with 4100-byte rows.
  3. A P010 PQ source (1280 x 180): an 8-bit PNG of its size, the bars
     tone-mapped as the CPU reference says (Wine 10, the shipped shader) or
     their hues kept (Wine 8, the stand-in that cannot tone-map).
  4. The folder deleted: S makes it again.
  5. Ten S presses, each as soon as the last one's file is there, each
     served: ten more files, all whole PNGs (those of one second numbered)."""
import os
import re
import shutil

from tm import images, screen
from tm.wait import wait_until

# No start hint (it would share the toast band), and a small window: under
# llvmpipe on a loaded machine Present of the default 896 x 504 back buffer
# took 50-90 ms, enough to serve two S presses 95 ms apart in one pass.
SETTINGS = '{"hint_shown": 5, "window": [100, 100, 480, 300]}'

CAM_LINK = (r'device "Cam Link 4K" "\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#'
            r'{e5323777-f976-4f5b-9b55-b94699c46e44}\global"' "\n"
            "  type NV12 1366x200 30/1 matrix=bt709 range=limited\n")
HDR_CARD = (r'device "HDR Karte" "\\?\usb#vid_0fd9&pid_0082#7&2a&0&0000#'
            r'{e5323777-f976-4f5b-9b55-b94699c46e44}\global"' "\n"
            "  type P010 1280x180 10/1 transfer=pq matrix=bt2020 primaries=bt2020 range=limited\n")

# Wine 8's stand-in compiler converts without tone mapping: only the hues
# are its to keep. Under Wine 10 the shipped shader draws, and the picture
# is the CPU reference's to the code value.
HDR_EXPECTED = {
    8: lambda png: images.file_hues(png, 1280, 180),
    10: lambda png: images.file_reference(png, 1280, 180, "p010-pq-bt2020-limited"),
}

FILE_NAME = re.compile(r"Tallowmere \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}( \(\d+\))?\.png")
UNNUMBERED = re.compile(r"Tallowmere \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.png")

WAIT = 60  # seconds a broken program may keep a step waiting


class Shots:
    """The program's screenshot folder and what the window shows."""

    def __init__(self, e2e, app):
        self.e2e = e2e
        self.app = app
        self.folder = e2e.pictures
        self.c = app.client()

    def files(self):
        if not self.folder.is_dir():
            return set()
        return {p.name for p in self.folder.iterdir() if p.is_file() and p.name.endswith(".png")}

    def toast(self):
        """The text ink in the toast's band, the lowest quarter of the client
        area (the wide test pictures leave it black)."""
        self.app.require_alive()
        img = screen.capture(self.e2e.env).client(self.c)
        return screen.ink(img, 0, 3 * self.c.h // 4, self.c.w, self.c.h)

    def wait_toast_gone(self):
        wait_until(lambda: self.toast().count == 0, WAIT, "the toast band clear")

    def press_until_file(self, what):
        """S, then until a file that was not there comes and is written to its
        end; its name. A toast seen meanwhile: its text's width in the
        toast's widest look."""
        before = self.files()
        self.e2e.x.key("s")
        seen = {"width": 0}

        def new_file():
            ink = self.toast()
            if ink.count:
                seen["width"] = max(seen["width"], ink.maxx - ink.minx + 1)
            return self.files() - before
        new = wait_until(new_file, WAIT, f"{what}: a new file in {self.folder}")
        assert len(new) == 1, f"{what}: one press, {len(new)} files: {sorted(new)}"
        name = new.pop()
        wait_until(lambda: images.png_complete(self.folder / name), WAIT, f"{what}: {name} written to its end")
        return name, seen["width"]

    def wait_card(self, name):
        """Until the title names the card and the window shows a picture (the
        middle of the client area not black)."""
        wait_until(lambda: self.app.field("title"), WAIT, f"the title naming {name}", until=lambda t: name in t)
        c = self.c

        def picture():
            self.app.require_alive()
            img = screen.capture(self.e2e.env)
            return img.crop(c.x + c.w // 2 - 20, c.y + c.h // 2 - 4, c.x + c.w // 2 + 20, c.y + c.h // 2 + 4).lit(20)
        wait_until(picture, WAIT, f"a picture of {name} in the window")


def test_screenshots(e2e, prefix):
    assert e2e.wine_version in HDR_EXPECTED, f"no HDR expectation for Wine {e2e.wine_version}"
    e2e.settings.parent.mkdir(parents=True)
    e2e.settings.write_text(SETTINGS, encoding="utf-8")
    card = e2e.work / "card.txt"
    card.write_text("", encoding="utf-8")  # no devices yet

    def set_card(text):
        # In one step: the card may read the file at any time.
        card.with_suffix(".new").write_text(text, encoding="utf-8")
        os.replace(card.with_suffix(".new"), card)

    app = e2e.start("--lang", "de", env={"TM_VIRTUAL_CARD": str(card)})
    app.focus()
    shots = Shots(e2e, app)
    e2e.more_diagnostics.append(lambda: ("screenshot files", "\n".join(sorted(shots.files())) or "(none)"))
    assert shots.toast().count == 0, "text in the toast band before any toast"

    # 1. S before the first frame.
    e2e.x.key("s")
    ink = wait_until(shots.toast, WAIT, "a toast after S without a frame", until=lambda i: i.count > 0)
    fail_width = ink.maxx - ink.minx + 1
    assert not shots.folder.exists(), "the folder was made without a picture"
    # The toast has lived its 1.8 s, the request long since answered.
    shots.wait_toast_gone()
    assert not shots.folder.exists(), "the folder was made without a picture"

    # 2. NV12 1366 x 200.
    set_card(CAM_LINK)
    shots.wait_card("Cam Link 4K")
    shots.wait_toast_gone()
    png, width = shots.press_until_file("S with a picture")
    assert UNNUMBERED.fullmatch(png), f"file name {png!r}"
    if not width:
        width = wait_until(shots.toast, WAIT, "a toast after the screenshot", until=lambda i: i.count > 0)
        width = width.maxx - width.minx + 1
    # "Bildschirmfoto gespeichert und kopiert" is 38 characters to the 25 of
    # "Bildschirmfoto ging nicht".
    assert width > fail_width * 5 / 4, \
        f"the toast is not the success text ({width} px against {fail_width} px for the failure)"
    print(f"toast text {fail_width} px wide for the failure, {width} px for the success")
    rep = screen.file_bars(shots.folder / png, 1366, 200)
    assert rep, f"the PNG does not show the bars:\n{rep!r}"
    dib = e2e.work / "clip.dib"
    r = e2e.wine(e2e.bin / "clipdump.exe", e2e.winepath_w(dib))
    assert r.returncode == 0, f"no CF_DIB on the clipboard (clipdump.exe status {r.returncode})"
    rep = images.dib_is_png(dib, shots.folder / png, 1366, 200)
    assert rep, f"the clipboard does not hold the picture:\n{rep!r}"

    # 3. P010 PQ 1280 x 180.
    set_card(HDR_CARD)
    shots.wait_card("HDR Karte")

    def hdr_shot():
        # Until its first frame the program still holds the previous
        # card's picture: the size tells them apart.
        name, _ = shots.press_until_file("S with the HDR source")
        w, h, _, _ = screen.identify(shots.folder / name)
        return name if (w, h) == (1280, 180) else None
    hdr_png = wait_until(hdr_shot, WAIT, "a screenshot of the HDR source's size", interval=0.3)
    rep = HDR_EXPECTED[e2e.wine_version](shots.folder / hdr_png)
    assert rep, f"the HDR screenshot is not what it should be (Wine {e2e.wine_version}):\n{rep!r}"

    # 4. The folder deleted.
    shutil.rmtree(shots.folder)
    shots.press_until_file("S after the folder was deleted")

    # 5. Ten presses. Two requests that the render thread has not yet taken
    # give one screenshot (by design), so presses a fixed time apart would
    # count the machine's load, not the program: each press waits for its
    # file. Every press must add a file; one that shares a second with the
    # one before needs a name of its own, or it would overwrite it.
    for i in range(1, 11):
        shots.press_until_file(f"press {i} of 10")
    app.close()
    # The program has ended: nothing more can come.
    names = sorted(shots.files())
    assert len(names) == 11, f"{len(names)} files, want 11: {names}"
    assert all(FILE_NAME.fullmatch(n) for n in names), f"file names {names}"
    numbered = [n for n in names if not UNNUMBERED.fullmatch(n)]
    print(f"{len(numbered)} of 11 numbered for a second taken before: {names}")
    for n in names:
        w, h, depth, _ = screen.identify(shots.folder / n)
        assert images.png_complete(shots.folder / n) and (w, h, depth) == (1280, 180, 8), \
            f"{n} is not a whole screenshot: {w}x{h}, {depth} bits"
