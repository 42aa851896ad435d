#!/usr/bin/env python3
"""For tour.sh, the last bash driver that uses it (it goes with tour.sh;
the Python tests have this as tm/screen.py's bars_shown, on Debian's
python3 with numpy, which tour.sh's python3 on PATH may lack): an Xvfb
screenshot of Tallowmere showing the virtual card's test picture
(tests/fakes/mf/README.md) has the eight 75 % bars where the picture's
destination rectangle puts them, and black bars around it.

Usage:
  picture_check.py bars SHOT.png CX CY CW CH FW FH
CX CY: client-area origin on the screen; CW CH: client size; FW FH: frame
size. Prints one line per check; exit status 1 when any fails.
"""
import math
import subprocess
import sys

BARS = [(191, 191, 191), (191, 191, 0), (0, 191, 191), (0, 191, 0),
        (191, 0, 191), (191, 0, 0), (0, 0, 191), (0, 0, 0)]
TOL = 24  # limited-range rounding, bilinear scaling, 8-bit round trips


def load(path):
    ppm = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True).stdout
    parts, pos = [], 0
    while len(parts) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        parts.append(ppm[pos:end])
        pos = end
    pos += 1
    w, h = int(parts[1]), int(parts[2])
    return w, h, ppm[pos:]


def pixel(img, x, y):
    w, h, data = img
    x = min(max(int(x), 0), w - 1)
    y = min(max(int(y), 0), h - 1)
    o = (y * w + x) * 3
    return tuple(data[o:o + 3])


def dest_rect(cw, ch, fw, fh):
    """The program's rectangle for aspect auto and square pixels."""
    a = fw / fh
    h = min(ch, cw / a)
    width = math.floor(a * h + 0.5)
    height = math.floor(h + 0.5)
    return math.floor((cw - width) / 2), math.floor((ch - height) / 2), width, height


def close(got, want):
    return all(abs(g - e) <= TOL for g, e in zip(got, want))


def check_bars(img, cx, cy, cw, ch, fw, fh):
    rx, ry, rw, rh = dest_rect(cw, ch, fw, fh)
    bad = 0
    for i, want in enumerate(BARS):
        # The middle of bar i, a third of the way down the picture.
        x = cx + rx + (i + 0.5) * rw / 8
        y = cy + ry + rh / 3
        got = pixel(img, x, y)
        ok = close(got, want)
        bad += not ok
        print(f"{'PASS' if ok else 'FAIL'} bar {i} at ({int(x)},{int(y)}) want {want} got {got}")
    # Outside the rectangle the back buffer is cleared to black.
    outside = []
    if ry > 4:
        outside.append((cx + cw / 2, cy + ry / 2))
        outside.append((cx + cw / 2, cy + ry + rh + (ch - ry - rh) / 2))
    if rx > 4:
        outside.append((cx + rx / 2, cy + ch / 2))
    for x, y in outside:
        got = pixel(img, x, y)
        ok = close(got, (0, 0, 0))
        bad += not ok
        print(f"{'PASS' if ok else 'FAIL'} black bar at ({int(x)},{int(y)}) got {got}")
    return bad


def main():
    if len(sys.argv) != 9 or sys.argv[1] != "bars":
        print(__doc__)
        sys.exit(2)
    img = load(sys.argv[2])
    nums = [int(v) for v in sys.argv[3:9]]
    bad = check_bars(img, *nums)
    print(f"PICTURE_FAILURES {bad}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
