"""The log file. With TALLOWMERE_PROTOKOLL in the environment (set, or set
to the empty text) the real tallowmere.exe, showing the virtual card, writes
one statistics line a second to tallowmere-protokoll.txt in the
temporary-files folder, each line in the exact layout and beginning with the
graphics adapter's name; a second start leaves only its own lines; without
the variable no file appears.

A period lasts at least 1 s and ends on a drawn pass: at most one line a
second, which holds on any machine (load only makes fewer lines). That the
lines keep coming is awaited, never timed."""
import re
import time
from pathlib import Path

from tm import screen
from tm.wait import wait_until

CARD = r'''device "Game Capture HD60 X" "\\?\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  type NV12 1280x720 60/1
'''
MARKER = "alte Zeile vom letzten Lauf"
NUM2 = r"[0-9]+\.[0-9]{2}"
LINE = re.compile(
    rf"(.+) \| angezeigt [0-9]+\.[0-9]/s \| übersprungen [0-9]+ \| Durchläufe [1-9][0-9]* \| warten {NUM2} ms"
    rf" \| umrechnen {NUM2} ms \| zeichnen {NUM2} ms \(davon Present {NUM2}\) \| längster {NUM2} ms"
    rf" \| Fenster [0-9]+x[0-9]+ \| HDR-Ausgabe (true|false) \| Verzögerung [0-9]+\.[0-9] ms"
    rf"( \| bis zum Bildschirm [0-9]+\.[0-9] ms)?")


def count_lines(log):
    return log.read_bytes().count(b"\n") if log.exists() else 0


def check_layout(log):
    """Every line in the exact layout: the adapter name, then the figures;
    the same adapter on every line; LF line ends, UTF-8, no byte-order
    mark. Returns the adapter's name."""
    data = log.read_bytes()
    assert data, "no log"
    assert data.endswith(b"\n"), "the last line does not end with a line feed"
    assert b"\r" not in data, "CR in the log"
    assert not data.startswith(b"\xef\xbb\xbf"), "byte-order mark"
    text = data.decode("utf-8")  # raises on anything that is not UTF-8
    adapters = set()
    for line in text.splitlines():
        m = LINE.fullmatch(line)
        assert m, f"line not in the layout: {line}"
        adapters.add(m.group(1))
    assert len(adapters) == 1, f"adapter changed: {adapters}"
    return adapters.pop()


def lines_of_this_run(app, log, n):
    """Until at least n lines of this run are there (an earlier run's marker gone)."""
    def count():
        app.require_alive()
        return count_lines(log) if log.exists() and MARKER not in log.read_text("utf-8", "replace") else 0
    return wait_until(count, 120, f"{n} lines of this run in {log}", until=lambda c: c >= n)


def test_log_file(e2e, appdata):
    for name in ("TALLOWMERE_PROTOKOLL", "TM_FAKE_MAGEWELL"):
        e2e.env.pop(name, None)
    # The folder Wine reports for temporary files (GetTempPathW reads TMP, then TEMP).
    temp = e2e.wine("cmd", "/c", "if defined TMP (echo %TMP%) else echo %TEMP%", check=True).out.strip().splitlines()
    assert temp and temp[-1], "no temporary-files folder"
    log = Path(e2e.winepath_u(temp[-1])) / "tallowmere-protokoll.txt"
    log.unlink(missing_ok=True)
    e2e.on_cleanup(lambda: log.unlink(missing_ok=True))
    e2e.more_diagnostics.append(lambda: ("log file", log.read_text("utf-8", "replace") if log.exists() else "(none)"))
    card = e2e.work / "card.txt"
    card.write_text(CARD, encoding="utf-8")
    env = {"TM_VIRTUAL_CARD": str(card)}

    # Set: lines keep coming, at most one a second.
    started = time.monotonic()
    app = e2e.start(env=env, win_env={"TALLOWMERE_PROTOKOLL": "1"})
    first = lines_of_this_run(app, log, 1)
    seen_first = time.monotonic()
    more = lines_of_this_run(app, log, first + 4)
    seen_more = time.monotonic()
    app.close()
    ran = time.monotonic() - started
    gained = more - first
    # The lines after the `first` were written after it was seen, one period
    # of at least 1 s apart.
    assert seen_more - seen_first >= gained - 1 - 0.1, \
        f"{gained} lines in {seen_more - seen_first:.2f} s: more than one a second"
    first_run = count_lines(log)
    assert first_run <= ran + 1, f"{first_run} lines in a run of {ran:.1f} s: more than one a second"
    adapter = check_layout(log)
    print(f"set: {first_run} lines in {ran:.1f} s, adapter {adapter!r}")

    # A second start, with the variable empty: logging is on, and the file
    # holds only the new run's lines.
    with open(log, "a", encoding="utf-8") as f:
        f.write(MARKER + "\n")
    old = log.read_bytes()
    started = time.monotonic()
    app = e2e.start(env=env, win_env={"TALLOWMERE_PROTOKOLL": ""})

    def written():
        """This run has written a line (not: the marker is gone, which a
        program that overwrote the old file from its start would reach too,
        given the time)."""
        app.require_alive()
        data = log.read_bytes() if log.exists() else b""
        return data != old and b"\n" in data
    wait_until(written, 120, "a line of the second run")
    app.close()
    ran = time.monotonic() - started
    assert MARKER not in log.read_text(encoding="utf-8"), "the second start kept the old lines"
    check_layout(log)
    second_run = count_lines(log)
    # Appended to the first run's lines the file would hold more than this run can write.
    assert second_run <= ran + 1, f"{second_run} lines after a second run of {ran:.1f} s ({first_run} before)"
    print(f"empty: {second_run} lines in {ran:.1f} s, the old ones gone")

    # Without the variable: no file, after the program has drawn for longer
    # than two logging periods (the moving part of the picture changed twice,
    # 1.5 s of wall time apart at least).
    log.unlink()
    app = e2e.start(env=env, win_env={"TALLOWMERE_PROTOKOLL": None})
    wait_until(lambda: screen.bars_shown(screen.capture(e2e.env), app.client(), 1280, 720), 60,
               "the card's picture shown")
    client = app.client()
    last = screen.capture(e2e.env)
    for _ in range(2):
        since = time.monotonic()
        last = wait_until(lambda: screen.capture(e2e.env), 60, "the picture moving on, 1.5 s later at least",
                          until=lambda img: time.monotonic() - since >= 1.5
                          and screen.picture_moved(last, img, client, 1280, 720), interval=0.25)
    app.require_alive()
    app.close()
    assert not log.exists(), "a log file without the variable"
