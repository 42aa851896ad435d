"""The program's failure lines where a Windows GUI program's failures can be
read without a console: OutputDebugStringW, seen through Wine's "seh"
channel (warn:seh:OutputDebugStringW under Wine 10, OutputDebugStringA under
Wine 8, docs/wine-notes.md), beside standard error as before. Two runs on a
PulseAudio of the test's own: a card whose open fails (the virtual card's
open=0x80004005), and a card that runs while its sound input goes away."""
import re

from tm import sound
from tm.wait import wait_until

DASH = "\u2013"
LINK = r"\\?\usb#vid_1234&pid_0001#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"


def debug_lines(app):
    """The failure lines the program sent to the debugger, as Wine shows them."""
    found = []
    for line in app.stderr().splitlines():
        m = re.search(r':warn:seh:OutputDebugString[AW] L?"(.*?)(\\n)?"$', line)
        if m:
            found.append(m.group(1))
    return found


def start(e2e, name, extra=""):
    card = e2e.work / "card.txt"
    card.write_text(f'device "{name}" "{LINK}"\n{extra}  type NV12 640x360 30/1\n', encoding="utf-8")
    return e2e.start("--lang", "de", env={"TM_VIRTUAL_CARD": str(card), "WINEDEBUG": "-all,err+all,warn+seh"})


def wait_debug_line(app, pattern, what):
    return wait_until(lambda: [l for l in debug_lines(app) if re.match(pattern, l)], 60, what,
                      until=lambda found: bool(found))[0]


def test_failure_lines_reach_the_debugger(e2e, pulse, capsys):
    said = []
    # A card that cannot be opened.
    app = start(e2e, "Game Capture HD60 X", "  open=0x80004005\n")
    line = wait_debug_line(app, r"Capture: .* failed: 0x80004005$", "the capture failure as a debug string")
    assert line in app.stderr().splitlines(), f"not on standard error as well: {line}"
    said.append(f"card: {line}")
    app.close()

    # A card that runs, then loses its sound input (the rig's "card" source).
    mods = sound.modules(e2e)
    app = start(e2e, "Cam Link 4K")
    app.wait_field("title", f"Cam Link 4K {DASH} Tallowmere", timeout=60)
    wait_until(lambda: sound.capture_streams(e2e.env), 60, "the program recording the card's sound",
               until=lambda s: len(s) == 1)
    source = mods.find("module-remap-source", "source_name=card")
    assert source is not None, "no module for the card's source"
    mods.unload(source)
    line = wait_debug_line(app, r"Sound: .* failed: 0x[0-9a-f]{8}$", "the sound failure as a debug string")
    said.append(f"sound input gone: {line}")
    app.close()
    with capsys.disabled():
        print("\n" + "\n".join(said))
