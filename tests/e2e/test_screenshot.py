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
import re
import shutil

from tm import card as tm_card
from tm import images, screen
from tm.shots import Shots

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


def test_screenshots(e2e, prefix):
    assert e2e.wine_version in HDR_EXPECTED, f"no HDR expectation for Wine {e2e.wine_version}"
    e2e.settings.parent.mkdir(parents=True)
    e2e.settings.write_text(SETTINGS, encoding="utf-8")
    card_file = tm_card.write(e2e.work / "card.txt", "")  # no devices yet
    app = e2e.start("--lang", "de", env={"TM_VIRTUAL_CARD": str(card_file)})
    app.focus()
    shots = Shots(e2e, app)
    assert shots.toast().count == 0, "text in the toast band before any toast"

    # 1. S before the first frame.
    e2e.x.key("s")
    fail_width = shots.wait_toast("a toast after S without a frame")
    assert not shots.folder.exists(), "the folder was made without a picture"
    # The toast has lived its 1.8 s, the request long since answered.
    shots.wait_toast_gone()
    assert not shots.folder.exists(), "the folder was made without a picture"

    # 2. NV12 1366 x 200.
    tm_card.write(card_file, CAM_LINK)
    shots.wait_title("Cam Link 4K")
    shots.wait_picture("Cam Link 4K")
    shots.wait_toast_gone()
    png, width = shots.press("S with a picture")
    assert UNNUMBERED.fullmatch(png), f"file name {png!r}"
    width = width or shots.wait_toast("a toast after the screenshot")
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
    tm_card.write(card_file, HDR_CARD)
    shots.wait_title("HDR Karte")
    shots.wait_picture("HDR Karte")
    hdr_png = shots.press_until_size(1280, 180, "S with the HDR source")
    rep = HDR_EXPECTED[e2e.wine_version](shots.folder / hdr_png)
    assert rep, f"the HDR screenshot is not what it should be (Wine {e2e.wine_version}):\n{rep!r}"

    # 4. The folder deleted.
    shutil.rmtree(shots.folder)
    shots.press("S after the folder was deleted")

    # 5. Ten presses. Two requests that the render thread has not yet taken
    # give one screenshot (by design), so presses a fixed time apart would
    # count the machine's load, not the program: each press waits for its
    # file. Every press must add a file; one that shares a second with the
    # one before needs a name of its own, or it would overwrite it.
    for i in range(1, 11):
        shots.press(f"press {i} of 10")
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
