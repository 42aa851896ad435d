"""Under Wine 10, whose D3DCompile compiles the program's own shader (Wine
8 needs the stand-in, which cannot tone-map, so there this test fails
rather than prove nothing): for each card below the real tallowmere.exe
shows a picture and S writes a screenshot whose eight bars are the CPU
reference's (tests/data/bars_reference.txt, kept equal to the reference by
shader.bars_reference) within 2 code values: BT.601 and full-range BT.709
NV12, YUY2, UYVY, and P010 PQ and HLG cards tone-mapped for the normal
display. Standard error has no "Shader:" or "Graphics:" line."""
import re

from tm import card as tm_card
from tm import images
from tm.shots import Shots

SETTINGS = '{"hint_shown": 5, "window": [100, 100, 480, 300]}'

# A line of the reference table, then the card's type without its size.
CASES = [
    ("nv12-bt601-limited", "NV12", "10/1 matrix=bt601 range=limited"),
    ("nv12-bt709-full", "NV12", "10/1 matrix=bt709 range=full"),
    ("yuy2-bt709-limited", "YUY2", "10/1 matrix=bt709 range=limited"),
    ("uyvy-bt601-limited", "UYVY", "10/1 matrix=bt601 range=limited"),
    ("p010-pq-bt2020-limited", "P010", "10/1 transfer=pq matrix=bt2020 primaries=bt2020 range=limited"),
    ("p010-hlg-bt2020-limited", "P010", "10/1 transfer=hlg matrix=bt2020 primaries=bt2020 range=limited"),
]
W = 640


def test_screenshots_equal_the_cpu_reference(e2e, prefix):
    assert e2e.wine_version == 10, \
        f"the shipped shader is compiled by Wine 10 only (this rig runs Wine {e2e.wine_version})"
    e2e.settings.parent.mkdir(parents=True)
    e2e.settings.write_text(SETTINGS, encoding="utf-8")
    card_file = tm_card.write(e2e.work / "card.txt", "")
    app = e2e.start("--lang", "en", env={"TM_VIRTUAL_CARD": str(card_file)})
    app.focus()
    shots = Shots(e2e, app)

    failed = []
    for n, (case, subtype, rest) in enumerate(CASES, 1):
        # A height of its own for each card, so that a screenshot's size
        # tells whose picture it is; a new device name and link each time:
        # the program takes it as another card.
        h = 120 + 4 * n
        tm_card.write(card_file, rf'device "Karte {n}" "\\?\usb#vid_0fd9&pid_0082#s{n}&0&0000#'
                                 rf'{{e5323777-f976-4f5b-9b55-b94699c46e44}}\global"' "\n"
                                 f"  type {subtype} {W}x{h} {rest}\n")
        shots.wait_title(f"Karte {n}")
        png = shots.press_until_size(W, h, f"{case}: S")
        rep = images.file_reference(shots.folder / png, W, h, case)
        if not rep:
            failed.append(f"{case} ({png}):\n{rep!r}")
    assert not failed, "screenshots that are not the reference's picture:\n" + "\n".join(failed)

    app.close()
    errors = [line for line in app.stderr().splitlines() if re.match(r"(Shader|Graphics):", line)]
    assert not errors, f"graphics errors on standard error: {errors}"
