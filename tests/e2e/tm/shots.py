"""The program's screenshots as a person takes them: S pressed in the
window, the file awaited in its Pictures folder (tm/context.py's own
prefix) until written to its end, the toast read from the window's toast
band, the card awaited in the title and the picture in the window."""
from . import images, screen
from .wait import wait_until

WAIT = 60  # seconds a broken program may keep a step waiting


class Shots:
    def __init__(self, e2e, app, wait=WAIT):
        assert e2e.pictures, "screenshots need a prefix of the test's own"
        self.e2e = e2e
        self.app = app
        self.folder = e2e.pictures
        self.wait = wait
        self.c = app.client()
        e2e.more_diagnostics.append(lambda: ("screenshot files", "\n".join(sorted(self.files())) or "(none)"))

    def files(self):
        """The names of the PNG files in the folder."""
        if not self.folder.is_dir():
            return set()
        return {p.name for p in self.folder.iterdir() if p.is_file() and p.name.endswith(".png")}

    def toast(self):
        """The text ink (tm.screen.Ink) in the toast's band, the lowest
        quarter of the client area (the wide test pictures leave it black)."""
        self.app.require_alive()
        img = screen.capture(self.e2e.env).client(self.c)
        return screen.ink(img, 0, 3 * self.c.h // 4, self.c.w, self.c.h)

    def wait_toast(self, what):
        """Until text shows in the toast band; its width."""
        ink = wait_until(self.toast, self.wait, what, until=lambda i: i.count > 0)
        return ink.maxx - ink.minx + 1

    def wait_toast_gone(self):
        wait_until(lambda: self.toast().count == 0, self.wait, "the toast band clear")

    def press(self, what):
        """S, then until a file that was not there comes and is written to
        its end (the program creates the file first and writes it after).
        Returns its name, and the text width of a toast seen meanwhile in
        its widest look (0: none seen)."""
        before = self.files()
        self.e2e.x.key("s")
        seen = [0]

        def new_file():
            ink = self.toast()
            if ink.count:
                seen[0] = max(seen[0], ink.maxx - ink.minx + 1)
            return self.files() - before
        new = wait_until(new_file, self.wait, f"{what}: a new file in {self.folder}")
        assert len(new) == 1, f"{what}: one press, {len(new)} files: {sorted(new)}"
        name = new.pop()
        wait_until(lambda: images.png_complete(self.folder / name), self.wait, f"{what}: {name} written to its end")
        return name, seen[0]

    def press_until_size(self, w, h, what):
        """S until a screenshot of w x h comes (until the new card's first
        frame the program still holds the previous card's picture: the size
        tells them apart); its name."""
        def shot():
            name, _ = self.press(what)
            gw, gh, _, _ = screen.identify(self.folder / name)
            return name if (gw, gh) == (w, h) else None
        return wait_until(shot, self.wait, f"{what}: a screenshot of {w}x{h}", interval=0.3)

    def wait_title(self, text):
        wait_until(lambda: self.app.field("title"), self.wait, f"the title naming {text}",
                   until=lambda t: text in t)

    def wait_picture(self, what):
        """Until the middle of the client area is not black."""
        c = self.c

        def lit():
            self.app.require_alive()
            img = screen.capture(self.e2e.env)
            return img.crop(c.x + c.w // 2 - 20, c.y + c.h // 2 - 4, c.x + c.w // 2 + 20, c.y + c.h // 2 + 4).lit(20)
        wait_until(lit, self.wait, f"a picture of {what} in the window")
