"""The real tallowmere.exe names the running capture device in its title:
the virtual card plays a card whose profile in the settings file carries a
user-given name; when the card goes away the title is "Tallowmere" again."""
import os
import shutil

DASH = "\u2013"
# The example settings pin this card's link (upper case) and name its
# profile (lower-case key) "Konsole"; the pinned 1080p60 NV12 mode is offered.
LINK = r"\\?\USB#VID_1234&PID_5678#7&1f2e3d4c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"


def write_card(path, gone=False):
    """Replaced in one step, so the card never reads half a file."""
    tmp = path.with_suffix(".new")
    tmp.write_text(f'device "Game Capture HD60" "{LINK}"{" gone" if gone else ""}\n'
                   "type NV12 1920x1080 60/1\n", encoding="utf-8")
    os.replace(tmp, path)


def test_title_names_the_card(e2e, appdata):
    e2e.settings.parent.mkdir(parents=True)
    shutil.copy(e2e.root / "tests" / "data" / "settings_example.json", e2e.settings)
    card = e2e.work / "card.txt"
    write_card(card)
    app = e2e.start(env={"TM_VIRTUAL_CARD": str(card)})
    app.wait_field("title", f"Konsole (Game Capture HD60) {DASH} Tallowmere")
    write_card(card, gone=True)
    app.wait_field("title", "Tallowmere")
    app.close()
