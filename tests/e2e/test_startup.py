"""Start-up reads the settings file, raises hint_shown, and the close
(taskkill without /f = WM_CLOSE) writes the file back in the exact layout
with the window rectangle; probe mode opens no window and leaves the file
alone. A prefix of its own: its own settings folder; no card is configured
(the virtual card lists no devices)."""
import json
import re
import subprocess

from tm.wait import wait_until


def test_settings_round_trip_and_probe(e2e, prefix):
    example = (e2e.root / "tests" / "data" / "settings_example.json").read_text(encoding="utf-8")
    # The file as the program writes it, with a profile, no saved window
    # yet and hint_shown 4 (the last start that shows the hint).
    given = example.replace('"hint_shown": 3', '"hint_shown": 4')
    given = re.sub(r'  "window": \[[^\]]*\],', '  "window": null,', given, count=1)
    assert '"hint_shown": 4' in given and '"window": null,' in given, "could not prepare the input file"
    e2e.settings.parent.mkdir(parents=True)
    e2e.settings.write_bytes(given.encode("utf-8"))

    app = e2e.start()
    app.close()

    assert e2e.settings.is_file(), "no settings file after the close"
    assert not e2e.settings.with_name(e2e.settings.name + ".neu").exists(), "the temporary file is still there"
    saved = e2e.settings.read_bytes().decode("utf-8")
    # Expected: the input with hint_shown 5 and the window rectangle that the
    # program recorded (taken from the file, checked for plausibility).
    window = json.loads(saved)["window"]
    assert isinstance(window, list) and len(window) == 4 and window[2] > 0 and window[3] > 0, \
        f"no plausible window rectangle in the saved file: {saved}"
    x, y, w, h = window
    expected = given.replace('"hint_shown": 4', '"hint_shown": 5').replace(
        '  "window": null,', f'  "window": [\n    {x},\n    {y},\n    {w},\n    {h}\n  ],')
    assert saved == expected, "the saved file differs from the expected layout"
    assert saved.endswith("}"), "the file must end with the closing brace, no line feed"

    # Probe mode: runs to its end by itself, shows no window, touches no settings.
    before = e2e.settings.read_bytes()
    out, err = e2e.work / "probe.out", e2e.work / "probe.err"
    with open(out, "wb") as o, open(err, "wb") as r:
        probe = subprocess.Popen(["wine", str(e2e.exe), "--theme", "light", "--probe"], env=e2e.env,
                                 stdout=o, stderr=r, stdin=subprocess.DEVNULL)
    try:
        def no_window_until_end():
            assert not e2e.x.search(name="^Tallowmere"), "probe mode opened a window"
            return probe.poll() is not None
        wait_until(no_window_until_end, 120, "probe mode's end")
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()
    assert probe.returncode == 0, f"probe exit status {probe.returncode}: {err.read_text(errors='replace')}"
    assert e2e.settings.read_bytes() == before, "probe mode changed the settings file"
