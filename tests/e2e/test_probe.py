"""The probe report (--probe [--frames]) of the real tallowmere.exe under
Wine, with the virtual capture card (tests/fakes/mf), the fake Magewell
library (tests/fakes/magewell) and the rig's PulseAudio endpoints: no
devices; no standard handles; several devices with their scores, Magewell
status and signal and a tie; five seconds of a 60 fps card; a card that
delivers one frame; a busy card; and --frames without --probe, which opens
the window as usual. The report is German whatever the interface language."""
import difflib
import re
import shlex

import pytest

GUID = "{e5323777-f976-4f5b-9b55-b94699c46e44}"
MW_GUID = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}"


def link(middle):
    return rf"\\?\{middle}#{GUID}\global"


OBS = link(r"root#image#0000")
ELGATO = link(r"usb#vid_0fd9&pid_0066&mi_00#7&aa1&0&0000")
XI = link(r"usb#vid_2935&pid_0001&mi_00#7&1f2a&0&0000")
QUAD = link(r"pci#VEN_1CD7&DEV_0012&SUBSYS_00011CD7&REV_00#4&1f7c9e3&0&0010")
ECO = link(r"usb#vid_2935&pid_0009&mi_00#7&3b&0&0000")
CAMLINK = link(r"usb#vid_0fd9&pid_007b&mi_00#8&c0&0&0000")

CARD60 = f'''device "Game Capture HD60 X" "{ELGATO}"
  type NV12 1920x1080 60/1
  type YUY2 1280x720 60/1
  type NV12 1280x720 60/1
  type MJPG 1920x1080 30/1
  type NV12 640x480 30/1
'''

FIRST_1080P = ("Erstes Bild: Nv12 1920x1080, 3110400 Bytes, Farbe ColorInfo { matrix: Bt709, full_range: false, "
               "hdr: Sdr, interlaced: None, pixel_aspect: (1, 1) }")

# The endpoint Wine's winepulse adds for the default source, beside the
# sources PulseAudio describes.
DEFAULT_SOURCE = {8: "PulseAudio", 10: "PulseAudio Input"}


@pytest.fixture(autouse=True)
def no_card_given(e2e):
    """Only what a test writes reaches the program."""
    for name in ("TM_VIRTUAL_CARD", "TM_FAKE_MAGEWELL"):
        e2e.env.pop(name, None)


def quoted(s):
    """A text in the report's quoted form: backslash and quote escaped."""
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def probe(e2e, *args, card=None, magewell=None):
    """The program run to its end with the card (and Magewell) file's text;
    its report as lines."""
    changes = {}
    for name, text, var in (("card", card, "TM_VIRTUAL_CARD"), ("mw", magewell, "TM_FAKE_MAGEWELL")):
        if text is not None:
            path = e2e.work / f"{name}-{len(list(e2e.work.glob(name + '-*')))}.txt"
            path.write_text(text, encoding="utf-8")
            changes[var] = str(path) if var == "TM_VIRTUAL_CARD" else "Z:" + str(path).replace("/", "\\")
    r = e2e.run_program(*args, win_env=changes)
    r.lines = r.out.splitlines()
    return r


def expected_sources(e2e):
    assert e2e.wine_version in DEFAULT_SOURCE, f"no expected default-source name for Wine {e2e.wine_version}"
    out = e2e.run(["pactl", "list", "sources"], check=True).out
    described = re.findall(r"^\s*Description: (.*)$", out, re.M)
    return sorted(described + [DEFAULT_SOURCE[e2e.wine_version]])


def check_sources(e2e, lines):
    """The "Tonquelle:" lines name exactly the capture endpoints, in whatever
    order (Wine's enumeration order changes from run to run)."""
    got = sorted(line[len("Tonquelle: "):] for line in lines if line.startswith("Tonquelle: "))
    want = expected_sources(e2e)
    assert got == want, f"sound sources: got {got}, want {want}"


def without_sources(lines):
    return [line for line in lines if not line.startswith("Tonquelle: ")]


def measurement(lines):
    """Lines 8 to 12 of a --frames report: everything after "Passende Tonquelle"."""
    start = next((i for i, line in enumerate(lines) if line.startswith("Passende Tonquelle: ")), None)
    assert start is not None, f"no 'Passende Tonquelle' line: {lines}"
    return lines[start + 1:]


def measured_1080p(lines):
    m = measurement(lines)
    assert len(m) == 5, f"wanted lines 8 to 12, got {m}"
    assert m[0] == FIRST_1080P, f"first frame: {m[0]}"
    return m


def test_no_device(e2e):
    """Only the choice (None) first and the sound sources, no measurement."""
    r = probe(e2e, "--probe", "--frames")
    assert without_sources(r.lines) == ["Automatisch gewählt: None"], r.out
    assert r.lines[0] == "Automatisch gewählt: None", "the choice must come first without devices"
    check_sources(e2e, r.lines)


def test_no_standard_handles_finds_the_console(e2e):
    """No standard handles at all, as a GUI program gets them from a plain
    start in cmd.exe: the report finds the console (CONOUT$) itself. Under
    Wine a process only has a console when it runs on a terminal, so this
    runs under script(1); Wine's console renderer adds cursor sequences and
    CRs, and may draw a blank as erase + cursor-right."""
    launch = shlex.join(["wine", str(e2e.bin / "env_launcher.exe"), "--no-std-handles", "--",
                         e2e.winepath_w(e2e.exe), "--probe"])
    r = e2e.run(["script", "-qec", launch, "/dev/null"], timeout=120)
    assert r.returncode == 0, f"the probe without standard handles failed ({r.returncode}): {r.err[-1000:]}"
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", r.out.replace("\x1b[K\x1b[1C", " "))
    lines = [line for line in text.splitlines() if re.match(r"(Automatisch gewählt|Tonquelle): ", line)]
    assert lines and lines[0] == "Automatisch gewählt: None", f"no report on the console: {text[-2000:]!r}"
    check_sources(e2e, lines)


def test_several_devices(e2e):
    """Scores, Magewell status and signal, the later of two equal best
    scores, the card's sound input found by its words."""
    cards = f'''device "OBS Virtual Camera" "{OBS}"
  type NV12 1280x720 30/1
device "Elgato Cam Link 4K" "{ELGATO}"
  type NV12 1920x1080 60/1
device "XI100DUSB-HDMI" "{XI}"
  type NV12 1920x1080 60000/1001
device "00-00 Pro Capture Quad" "{QUAD}"
  type NV12 1920x1080 60/1
device "Magewell Eco" "{ECO}"
  type NV12 1280x720 60/1
device "x" "y" badname nolink
  type NV12 640x480 30/1
device "Cam Link 4K Capture" "{CAMLINK}"
  type NV12 1920x1080 60/1
'''
    # The Magewell paths differ from the Media Foundation links in case and
    # in the interface GUID; the third Magewell device has no channel at all.
    channels = (rf"channel path=\\?\USB#VID_2935&PID_0001&MI_00#7&1f2a&0&0000#{MW_GUID} state=3 width=1920 "
                "height=1080 interlaced=1 duration=166833\n"
                rf"channel path=\\?\pci#ven_1cd7&dev_0012&subsys_00011cd7&rev_00#4&1f7c9e3&0&0010#{MW_GUID} "
                "state=1 width=4096 height=2160 duration=83333\n")
    r = probe(e2e, "--probe", card=cards, magewell=channels)
    # Word 7 holds the bytes 28..31: the interlace byte, then three bytes of
    # the unaligned frame duration (166833 = 0x28BB1, 83333 = 0x14585).
    expected = f'''Gerät: "OBS Virtual Camera" (Karte? -45)
  {quoted(OBS)}
Gerät: "Elgato Cam Link 4K" (Karte? 20)
  {quoted(ELGATO)}
Gerät: "XI100DUSB-HDMI" (Karte? 10)
  {quoted(XI)}
  Magewell-Status roh: Some([3, 0, 0, 1920, 1080, 0, 0, 42709249, 0, 0, 0, 0, 0, 0, 0, 0])
  Magewell-Signal: Some(Signal {{ width: 1920, height: 1080, fps: 59.940179700658746, interlaced: true }})
Gerät: "00-00 Pro Capture Quad" (Karte? 10)
  {quoted(QUAD)}
  Magewell-Status roh: Some([1, 0, 0, 4096, 2160, 0, 0, 21333248, 0, 0, 0, 0, 0, 0, 0, 0])
  Magewell-Signal: None
Gerät: "Magewell Eco" (Karte? 10)
  {quoted(ECO)}
  Magewell-Status roh: None
  Magewell-Signal: None
Gerät: "" (Karte? 0)
  ""
Gerät: "Cam Link 4K Capture" (Karte? 20)
  {quoted(CAMLINK)}
Automatisch gewählt: Some("Cam Link 4K Capture")
Passende Tonquelle: Some("Digital Audio Interface (Cam Link 4K)")'''.splitlines()
    got = without_sources(r.lines)
    assert got == expected, "report with several devices:\n" + "\n".join(
        difflib.unified_diff(expected, got, "expected", "report", lineterm=""))
    check_sources(e2e, r.lines)
    # The sound sources sit between the choice and the match, which ends the report.
    choice = r.lines.index('Automatisch gewählt: Some("Cam Link 4K Capture")')
    n = sum(line.startswith("Tonquelle: ") for line in r.lines)
    assert all(line.startswith("Tonquelle: ") for line in r.lines[choice + 1:choice + 1 + n]), \
        f"the sound sources must follow the choice: {r.lines}"
    assert r.lines[-1] == 'Passende Tonquelle: Some("Digital Audio Interface (Cam Link 4K)")', \
        "the match must end the report"


def test_five_seconds_of_a_60_fps_card(e2e):
    r = probe(e2e, "--probe", "--frames", card=CARD60)
    assert r.ms >= 5000, f"the measurement took only {r.ms} ms"
    m = measured_1080p(r.lines)
    assert m[1] == "Zustand: Running", f"state: {m[1]}"
    f = re.fullmatch(r"Format: 1920 × 1080  ·  60 Hz  ·  NV12 \(5 Formate angeboten\), Signal None, "
                     r"gemessen ([0-9]+\.[0-9]{2}) fps", m[2])
    assert f, f"format line: {m[2]}"
    rate = float(f.group(1))
    assert m[3] == "Pixelformate der Karte: MJPEG, NV12, YUY2", f"formats: {m[3]}"
    f = re.fullmatch(r"([0-9]+) Bilder in 5 s, Abstand ms: min ([0-9]+\.[0-9]{2}), Median ([0-9]+\.[0-9]{2}), "
                     r"max ([0-9]+\.[0-9]{2})", m[4])
    assert f, f"frames line: {m[4]}"
    count = int(f.group(1))
    lo, med, hi = (float(v) for v in f.groups()[1:])
    # The figures against what the card can do and against each other, not
    # against the machine's speed: the card sends a frame every 16.67 ms and
    # never two closer than half of that (tests/fakes/mf/README.md), a
    # loaded machine only delays and drops frames (a frame replaced in the
    # slot before the probe took it is not counted), so it lowers the count
    # and the rate and lengthens the intervals, and nothing here can fail
    # by load alone. Each interval the report counts lies in its five
    # seconds: of n sorted intervals, n//2 are at least the minimum, the
    # rest from the median (element n//2) up at least the median, the
    # longest the maximum (two decimals: up to 0.005 ms each rounded away).
    n = count - 1
    least_sum = (n // 2) * lo + (n - n // 2 - 1) * med + hi - 0.005 * n
    figures = f"{count} frames, min {lo}, median {med}, max {hi}, measured {rate} fps"
    print(f"{figures}; the intervals add up to at least {least_sum:.1f} ms")
    assert count <= 302, f"more frames than a 60 fps card sends in 5 s: {figures}"
    assert 0 < lo <= med <= hi, f"intervals out of order: {figures}"
    assert med >= 15.0, f"most frames closer than the card sends them: {figures}"
    assert least_sum <= 5000.0, f"the intervals add up to at least {least_sum:.1f} ms in 5 s: {figures}"
    # The capture's own rate (frames per second over its last second, its
    # own clock): at most the card's, and an average interval of that
    # second no longer than the longest one measured.
    assert rate <= 62.0, f"a rate above the card's: {figures}"
    assert rate * hi >= 1000.0, f"a rate below one frame per longest interval: {figures}"
    assert "Passende Tonquelle: None" in r.lines, "HD60 X has no sound input among the endpoints"


def test_one_frame_then_unplugged(e2e):
    """A Magewell card that delivers exactly one frame and is then
    unplugged: the status carries its signal, and the 59.94 Hz type the
    signal picks is labelled with a decimal comma even with --lang en."""
    card = f'''device "XI100DUSB-HDMI" "{XI}"
  type YUY2 1920x1080 60000/1001
  type NV12 1920x1080 60000/1001
  frames=1 unplug
'''
    channel = (rf"channel path=\\?\USB#VID_2935&PID_0001&MI_00#7&1f2a&0&0000#{MW_GUID} state=3 width=1920 "
               "height=1080 duration=166833\n")
    r = probe(e2e, "--lang", "en", "--probe", "--frames", card=card, magewell=channel)
    m = measured_1080p(r.lines)
    # After the end of the stream the capture thread looked again and found
    # the card gone; the media type of the last open stays in the status.
    assert m[1] == "Zustand: NoDevice", f"state: {m[1]}"
    assert re.fullmatch(r"Format: 1920 × 1080  ·  59,94 Hz  ·  NV12 \(2 Formate angeboten\), Signal Some\(Signal "
                        r"\{ width: 1920, height: 1080, fps: 59\.940179700658746, interlaced: false \}\), "
                        r"gemessen [0-9]+\.[0-9]{2} fps", m[2]), f"format line: {m[2]}"
    assert m[3] == "Pixelformate der Karte: NV12, YUY2", f"formats: {m[3]}"
    assert m[4] == "1 Bilder in 5 s", f"frames line: {m[4]}"


def test_busy_card(e2e):
    card = f'''device "Elgato HD60 S" "{ELGATO}" open=0x80070020
  type NV12 1920x1080 60/1
'''
    r = probe(e2e, "--probe", "--frames", card=card)
    assert measurement(r.lines) == ["Zustand: Busy", "Pixelformate der Karte: ", "0 Bilder in 5 s"]


def test_frames_without_probe_opens_the_window(e2e, appdata):
    """--frames alone is no probe. A settings folder of its own, since
    closing the window writes the settings file."""
    card = e2e.work / "card60.txt"
    card.write_text(CARD60, encoding="utf-8")
    app = e2e.start("--frames", win_env={"TM_VIRTUAL_CARD": str(card)})
    app.close()
    assert app.stdout() == "", f"the window wrote a report: {app.stdout()}"
    assert e2e.settings.is_file(), "the window saved no settings"
