"""The program's context menu, driven by its labels.

Under Wine another process cannot read a menu (IsMenu 0, GetMenuItemCount
-1), so the items come from inside the program: the virtual card
(tests/fakes/mf, loaded into the program as its mf.dll) runs a reporter
thread when TM_MENU_REPORT names a folder (tests/fakes/mf/menu_report.cpp).
A request file there gets a JSON reply with every open popup menu of the
process and its items: text, position, checked, grayed, highlighted, the
submenu it opens, its rectangle on the screen.

choose("Bild", "Seitenverhältnis", "16:9") opens the menu with a right
click, moves the highlight with the arrow keys to each label in turn (the
key presses computed from the items, every move checked against the
highlight the program reports), opens each submenu with Right and takes the
last item with Return."""
import json
import os
import re
from dataclasses import dataclass

from .program import ProgramEnded
from .wait import wait_until


def label_of(text):
    """The text a person reads: without the accelerator column (after a tab)
    and the mnemonic marks (&&: a literal &)."""
    shown = text.split("\t", 1)[0]
    return shown.replace("&&", "\0").replace("&", "").replace("\0", "&")


@dataclass
class Item:
    pos: int
    text: str
    id: int
    separator: bool
    checked: bool
    grayed: bool
    hilite: bool
    submenu: int
    rect: tuple

    @property
    def label(self):
        return label_of(self.text)


@dataclass
class Popup:
    hwnd: int
    menu: int
    rect: tuple
    items: list

    def labels(self):
        return [i.label for i in self.items if not i.separator]

    def hilite(self):
        return next((i.pos for i in self.items if i.hilite), None)

    def find(self, label):
        """The one item whose label is `label` (text, or a compiled regex
        that must match the whole label); also by its name alone, without
        what it says in brackets after it."""
        items = [i for i in self.items if not i.separator]
        if isinstance(label, re.Pattern):
            found = [i for i in items if label.fullmatch(i.label)]
        else:
            found = [i for i in items if i.label == label]
            # An item may say more in brackets after its name: a submenu its
            # current value ("Seitenverhältnis (Automatisch)", "Lautstärke
            # (100 %)"), a choice what it is for ("4:3 (ältere Konsolen)").
            found = found or [i for i in items if i.label.startswith(label + " (")]
        if len(found) != 1:
            raise AssertionError(f"{len(found)} menu items labelled {label!r}; the menu has {self.labels()}")
        return found[0]


class MenuState:
    def __init__(self, reply):
        self.pid = reply["pid"]
        self.cursor = reply.get("cursor")
        self.foreground = reply.get("foreground")
        self.foreground_title = reply.get("foreground_title")
        self.foreground_class = reply.get("foreground_class")
        self.focus_class = reply.get("focus_class")
        self.popups = [Popup(p["hwnd"], p["menu"], tuple(p["rect"]),
                             [Item(i["pos"], i["text"], i["id"], i["separator"], i["checked"], i["grayed"],
                                   i["hilite"], i["submenu"], tuple(i["rect"])) for i in p["items"]])
                       for p in reply["popups"]]

    def chain(self):
        """The open popups from the top level down: the top level is the one
        no other open popup's item opens; each next one is the submenu of
        the previous one's highlighted item."""
        by_menu = {p.menu: p for p in self.popups}
        children = {i.submenu for p in self.popups for i in p.items if i.submenu}
        roots = [p for p in self.popups if p.menu not in children]
        if not roots:
            return []
        out = [roots[0]]
        while True:
            h = out[-1].hilite()
            sub = out[-1].items[h].submenu if h is not None else 0
            if not sub or sub not in by_menu:
                return out
            out.append(by_menu[sub])

    def describe(self):
        return " > ".join(
            "[" + ", ".join(("*" if i.hilite else "") + i.label + ("(✓)" if i.checked else "")
                            for i in p.items if not i.separator) + "]"
            for p in self.chain()) or "no menu open"


def moves(items, current, target):
    """The arrow keys from the highlighted position `current` (None: none
    highlighted) to `target`. As in Wine's menu loop (MENU_MoveSelection)
    the keys stop at every item but separators and wrap around at the ends;
    from no highlight Down goes to the first item, Up to the last."""
    stops = [i.pos for i in items if not i.separator]
    if current == target:
        return []
    if current is None:
        down = stops.index(target) + 1
        up = len(stops) - stops.index(target)
    else:
        a, b = stops.index(current), stops.index(target)
        down = (b - a) % len(stops)
        up = (a - b) % len(stops)
    return ["Down"] * down if down <= up else ["Up"] * up


class Menu:
    """The reporter of one program, and the menu driven through it."""

    def __init__(self, app, folder):
        self.app = app
        self.folder = folder
        self.seq = 0
        os.makedirs(folder, exist_ok=True)

    @property
    def x(self):
        return self.app.ctx.x

    def state(self, timeout=30):
        """The open popups, as the program's reporter sees them now."""
        self.seq += 1
        reply = os.path.join(self.folder, f"reply-{self.seq}.json")
        tmp = os.path.join(self.folder, "request.tmp")
        with open(tmp, "w") as f:
            f.write(str(self.seq))
        os.replace(tmp, os.path.join(self.folder, "request"))

        def answered():
            self.app.require_alive()
            return os.path.exists(reply)
        wait_until(answered, timeout, "the in-process menu reporter's reply (is the virtual card's mf.dll loaded?)",
                   interval=0.01)
        with open(reply, encoding="utf-8") as f:
            data = json.load(f)
        os.remove(reply)
        return MenuState(data)

    def _popup_windows_mapped(self):
        """The program's popup X windows (they have no name)."""
        return [w for w in self.x.search(cls="tallowmere.exe", visible=True) if not self.x.window_name(w)]

    def open(self, at=None, timeout=30):
        """Right click (at the client's centre by default) until the menu is
        open and mapped on the X screen, so that it takes the keys."""
        if at is None:
            c = self.app.client()
            at = (c.x + c.w // 2, c.y + c.h // 2)
        self.x.move(*at)
        self.x.click(3)
        wait_until(lambda: len(self.state().chain()) == 1 and self._popup_windows_mapped(), timeout,
                   "the context menu open after a right click")

    def is_open(self):
        if not self.app.alive():
            return False
        return bool(self.state().popups)

    def wait_closed(self, timeout=30, what="the menu closed"):
        def closed():
            if not self.app.alive():
                return True
            try:
                return not self.state().popups and not self._popup_windows_mapped()
            except ProgramEnded:
                # An item that ends the program ("Beenden") may end it while
                # the reporter is being asked; a crash stays a failure.
                if self.app.proc.returncode == 0:
                    return True
                raise
        wait_until(closed, timeout, what)

    def _highlight(self, level, label, timeout=15):
        """Moves the highlight of the popup at `level` to `label`, with the
        keys counted once from where it is. A key that is lost fails here:
        counting again would hide it."""
        st = self.state()
        chain = st.chain()
        assert len(chain) > level, f"no popup at level {level}: {st.describe()}"
        popup = chain[level]
        target = popup.find(label).pos
        keys = moves(popup.items, popup.hilite(), target)
        if keys:
            self.x.key(*keys, delay_ms=30)

            def there():
                c = self.state().chain()
                return len(c) > level and c[level].menu == popup.menu and c[level].hilite() == target
            wait_until(there, timeout, f"the highlight on {label!r} after the keys {' '.join(keys)}")
        return popup, popup.items[target]

    def choose(self, *labels, at=None, then=None):
        """Opens the menu, walks the labels (submenus by Right), takes the
        last with Return and waits until the menu is closed (or, after an
        item that ends the program, the program has ended). then(): called
        right after the Return, before that wait (to catch a short-lived
        effect such as a toast)."""
        assert labels
        self.open(at)
        for level, label in enumerate(labels):
            popup, item = self._highlight(level, label)
            if level < len(labels) - 1:
                assert item.submenu, f"{label!r} opens no submenu: {self.state().describe()}"
                self.x.key("Right")
                sub = item.submenu
                wait_until(lambda: any(p.menu == sub for p in self.state().popups), 15,
                           f"the submenu of {label!r} open")
            else:
                assert not item.submenu, f"{label!r} opens a submenu, it is not a command"
                assert not item.grayed, f"{label!r} is grayed"
        self.x.key("Return")
        if then is not None:
            then()
        self.wait_closed(what=f"the menu closed after {' > '.join(map(str, labels))}")

    def items(self, *labels, at=None):
        """The items of the popup that the labels lead to (the top level
        without labels); the menu is closed again with Escape."""
        self.open(at)
        try:
            for level, label in enumerate(labels):
                popup, item = self._highlight(level, label)
                sub = item.submenu
                assert sub, f"{label!r} opens no submenu"
                self.x.key("Right")
                wait_until(lambda: any(p.menu == sub for p in self.state().popups), 15,
                           f"the submenu of {label!r} open")
            return self.state().chain()[len(labels)].items
        finally:
            for _ in range(len(labels) + 1):
                self.x.key("Escape")
            self.wait_closed(what="the menu closed after Escape")
