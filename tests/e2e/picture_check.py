#!/usr/bin/env python3
"""Checks an Xvfb screenshot of Tallowmere showing the virtual card's test
picture (tests/fakes/mf/README.md): the eight 75 % bars where the picture's
destination rectangle puts them, black bars around it, and, given a second
screenshot, that the moving part changed while the bars stayed.

Usage:
  picture_check.py bars SHOT.png CX CY CW CH FW FH
  picture_check.py moved SHOT1.png SHOT2.png CX CY CW CH FW FH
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


def row_values(img, cx, cy, rect, frac, samples=64):
    rx, ry, rw, rh = rect
    y = cy + ry + frac * rh
    return [pixel(img, cx + rx + (k + 0.5) * rw / samples, y) for k in range(samples)]


def check_moved(a, b, cx, cy, cw, ch, fw, fh):
    rect = dest_rect(cw, ch, fw, fh)
    bad = 0
    bars_a, bars_b = row_values(a, cx, cy, rect, 1 / 3), row_values(b, cx, cy, rect, 1 / 3)
    same = sum(close(p, q) for p, q in zip(bars_a, bars_b))
    ok = same == len(bars_a)
    bad += not ok
    print(f"{'PASS' if ok else 'FAIL'} bars unchanged: {same}/{len(bars_a)} samples equal")
    # The block row (2/3 .. 5/6 of the height) and the frame counter below it
    # change from frame to frame.
    changed = 0
    for frac in (0.75, 0.92):
        ra, rb = row_values(a, cx, cy, rect, frac), row_values(b, cx, cy, rect, frac)
        changed += sum(not close(p, q) for p, q in zip(ra, rb))
    ok = changed > 0
    bad += not ok
    print(f"{'PASS' if ok else 'FAIL'} moving part changed: {changed} samples differ")
    return bad


def main():
    if sys.argv[1] == "bars":
        img = load(sys.argv[2])
        nums = [int(v) for v in sys.argv[3:9]]
        bad = check_bars(img, *nums)
    else:
        a, b = load(sys.argv[2]), load(sys.argv[3])
        nums = [int(v) for v in sys.argv[4:10]]
        bad = check_moved(a, b, *nums)
    print(f"PICTURE_FAILURES {bad}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
