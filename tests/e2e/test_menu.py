"""The context menu of the real tallowmere.exe with the virtual card (two
cards) and the rig's PulseAudio: a right click opens the menu (the window's
thread is in popup-menu mode), the items are chosen by their labels, and the
choice reaches the title and the saved settings file: 16:9 and back to
automatic (which removes the profile again), the limited range, a video
device, a sound output, the screenshot folder (created and shown by Wine's
explorer), and "Beenden", which ends the program."""
from tm.wait import wait_until

DASH = "\u2013"
# Two cards: the automatic choice (the better name score) and a second one.
LINK1 = r"\\?\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
LINK2 = r"\\?\usb#vid_534d&pid_2109&mi_00#8&1&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
CARDS = f'''device "Game Capture HD60 X" "{LINK1}"
  type NV12 1280x720 30/1
device "USB Video" "{LINK2}"
  type YUY2 640x480 30/1
'''


def test_menu_choices_reach_title_and_settings(e2e, prefix):
    card = e2e.work / "card.txt"
    card.write_text(CARDS, encoding="utf-8")
    env = {"TM_VIRTUAL_CARD": str(card)}
    app = e2e.start("--lang", "de", env=env)
    app.focus()
    app.wait_field("title", f"Game Capture HD60 X {DASH} Tallowmere")
    menu = app.menu

    # A right click puts the window's thread into popup-menu mode; Escape ends it.
    menu.open()
    assert app.field("menumode") == "1", "the right click did not put the window into menu mode"
    e2e.x.key("Escape")
    menu.wait_closed(what="the menu closed by Escape")
    app.wait_field("menumode", "0")

    menu.choose("Bild", "Seitenverhältnis", "16:9")
    e2e.wait_saved(lambda s: s["devices"][LINK1]["aspect"], "wide", what="aspect 16:9 saved")
    assert list(app.saved()["devices"]) == [LINK1], "the profile is not under the card's key"

    menu.choose("Bild", "Seitenverhältnis", "Automatisch")
    e2e.wait_saved(lambda s: len(s["devices"]), 0, what="the profile removed")
    assert '"devices": {}' in e2e.settings.read_text(encoding="utf-8"), "devices not written as {}"

    menu.choose("Bild", "Farben", "Begrenzter Bereich")
    e2e.wait_saved(lambda s: s["devices"][LINK1]["range"], "limited", what="limited range saved")

    # The first output Wine lists, after the Windows default and the separator.
    outputs = [i.label for i in menu.items("Tonausgabe") if not i.separator]
    assert outputs[0] == "Standardgerät von Windows" and len(outputs) > 1, outputs
    menu.choose("Tonausgabe", outputs[1])
    output = e2e.wait_saved(lambda s: s["audio_output"] is not None, True, what="a sound output saved") and \
        app.saved()["audio_output"]
    print(f"audio_output {output} ({outputs[1]})")

    menu.choose("Videoquelle", "USB Video")
    e2e.wait_saved(lambda s: s["device"], LINK2, what="the second card pinned")
    app.wait_field("title", f"USB Video {DASH} Tallowmere")
    # The first card's profile stays; the output is unchanged.
    assert app.saved()["devices"][LINK1]["range"] == "limited", "the first card's profile changed"
    assert app.saved()["audio_output"] == output, "the sound output changed"

    menu.choose("Beenden")
    app.wait_end()
    assert app.saved()["device"] == LINK2, "the settings file lost the device at the close"

    # The folder opens in a window of Wine's explorer, another process that
    # takes the activation and covers part of the main window; so this comes
    # last, in a second run (the prefix's wineserver takes the explorer with
    # it at the cleanup).
    app = e2e.start("--lang", "de", env=env)
    app.focus()
    app.wait_field("title", f"USB Video {DASH} Tallowmere")
    assert not e2e.pictures.exists()
    app.menu.choose("Ordner mit Bildschirmfotos öffnen")
    wait_until(e2e.pictures.is_dir, 30, "the screenshot folder created")
    wait_until(lambda: e2e.x.search(name="^Tallowmere$"), 30, "a window showing the screenshot folder")
    app.require_alive()
    app.close()
