#!/usr/bin/env python3
"""For tour.sh, the last bash driver that uses it (it goes with tour.sh;
the Python tests have this as tm/screen.py's file_bars and their other
file checks in tm/images.py, on Debian's python3 with numpy, which
tour.sh's python3 on PATH may lack): a screenshot file of the real program
is an 8-bit W x H PNG showing the virtual card's eight 75 % bars
(tests/fakes/mf/README.md).

Usage:
  screenshot_check.py bars PNG W H
Prints one line per check; exit status 1 when any fails.
"""
import subprocess
import sys

BARS = [(191, 191, 191), (191, 191, 0), (0, 191, 191), (0, 191, 0),
        (191, 0, 191), (191, 0, 0), (0, 0, 191), (0, 0, 0)]
TOL = 12  # limited-range decoding and rounding at the bar centres


def identify(path):
    out = subprocess.run(["identify", "-format", "%w %h %z %[channels]", path],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1]), int(out[2]), out[3]


def rgb_rows(path, w, h):
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    assert len(data) == w * h * 3, (len(data), w, h)
    return data


def report(ok, text):
    print(("PASS " if ok else "FAIL ") + text)
    return 0 if ok else 1


def bar_points(w, h):
    for i in range(8):
        yield i, (i * w // 8 + (i + 1) * w // 8) // 2, h // 3


def check_file(path, w, h):
    gw, gh, depth, channels = identify(path)
    bad = report((gw, gh) == (w, h), f"size {gw}x{gh}, want {w}x{h}")
    bad += report(depth == 8, f"{depth} bits a channel, want 8")
    bad += report(channels.startswith("srgb") and "a" not in channels, f"channels {channels}, want srgb")
    return bad


def bars(path, w, h):
    bad = check_file(path, w, h)
    if bad:
        return bad
    px = rgb_rows(path, w, h)
    for i, x, y in bar_points(w, h):
        o = (y * w + x) * 3
        got = tuple(px[o:o + 3])
        bad += report(all(abs(g - e) <= TOL for g, e in zip(got, BARS[i])),
                      f"bar {i} at ({x},{y}) want {BARS[i]} got {got}")
    return bad


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "bars":
        print(__doc__)
        return 2
    return 1 if bars(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])) else 0


if __name__ == "__main__":
    sys.exit(main())
