#!/usr/bin/env python3
"""Checks the screenshot files of the real program (tests/e2e/screenshot.sh)
against the virtual card's test picture (tests/fakes/mf/README.md).

Usage:
  screenshot_check.py bars PNG W H      8-bit W x H PNG, the eight 75 % bars
  screenshot_check.py hdr PNG W H       8-bit W x H PNG, the bars' hues
  screenshot_check.py reference PNG W H CASE
                                        8-bit W x H PNG, the bars as the CPU
                                        reference computes them for CASE
                                        (tests/data/bars_reference.txt), +-2
  screenshot_check.py dib DIB PNG W H   the clipboard's CF_DIB is the PNG's
                                        picture, bottom-up, rows padded
Prints one line per check; exit status 1 when any fails.
"""
import struct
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


def hdr(path, w, h):
    # Mapped for a normal display the bars keep their hues: lit channels
    # clearly above unlit ones, black stays dark. (The exact values are the
    # tone mapping's, proven by the shader tests.)
    bad = check_file(path, w, h)
    if bad:
        return bad
    px = rgb_rows(path, w, h)
    for i, x, y in bar_points(w, h):
        o = (y * w + x) * 3
        got = tuple(px[o:o + 3])
        want = BARS[i]
        lit = [g for g, e in zip(got, want) if e]
        unlit = [g for g, e in zip(got, want) if not e]
        ok = (not lit or min(lit) >= 60) and (not unlit or max(unlit) <= 40) and \
             (not lit or not unlit or min(lit) > max(unlit) + 40)
        bad += report(ok, f"bar {i} at ({x},{y}) hue of {want}: got {got}")
    return bad


REFERENCE = __import__("os").path.join(__import__("os").path.dirname(__file__), "..", "data", "bars_reference.txt")


def reference_bars(case):
    for line in open(REFERENCE, encoding="utf-8"):
        words = line.split()
        if words and words[0] == case:
            v = [int(x) for x in words[1:]]
            return [tuple(v[3 * i:3 * i + 3]) for i in range(8)]
    raise SystemExit(f"no case {case} in {REFERENCE}")


def reference(path, w, h, case):
    # The shipped shader's conversion and tone mapping (Wine 10 compiles it),
    # against the CPU reference: rounding apart, the same values. The Wine 8
    # stand-in cannot tone-map and fails this by far for HDR sources.
    bad = check_file(path, w, h)
    if bad:
        return bad
    want = reference_bars(case)
    px = rgb_rows(path, w, h)
    for i, x, y in bar_points(w, h):
        o = (y * w + x) * 3
        got = tuple(px[o:o + 3])
        bad += report(all(abs(g - e) <= 2 for g, e in zip(got, want[i])),
                      f"bar {i} at ({x},{y}) want {want[i]} got {got}")
    return bad


def dib(dib_path, png_path, w, h):
    data = open(dib_path, "rb").read()
    stride = (w * 3 + 3) // 4 * 4
    bad = report(len(data) >= 40 + stride * h, f"{len(data)} bytes, want {40 + stride * h}")
    if bad:
        return bad
    size, dw, dh, planes, bits, comp, image, xres, yres, used, important = struct.unpack_from("<IiiHHIIiiII", data)
    bad += report((size, dw, dh, planes, bits, comp) == (40, w, h, 1, 24, 0),
                  f"header size {size} {dw}x{dh} planes {planes} bits {bits} compression {comp}")
    bad += report(image == stride * h and (xres, yres, used, important) == (0, 0, 0, 0),
                  f"image size {image} (want {stride * h}), resolutions {xres} {yres}, colours {used} {important}")
    px = rgb_rows(png_path, w, h)
    rows_ok = padding_ok = True
    for i in range(h):
        row = data[40 + i * stride:40 + (i + 1) * stride]
        y = h - 1 - i  # bottom-up: the first row in the block is the picture's last
        src = px[y * w * 3:(y + 1) * w * 3]
        bgr = bytes(b for j in range(w) for b in (src[3 * j + 2], src[3 * j + 1], src[3 * j]))
        rows_ok &= row[:w * 3] == bgr
        padding_ok &= row[w * 3:] == bytes(stride - w * 3)
    bad += report(rows_ok, f"{h} rows of {stride} bytes, bottom-up, the PNG's picture exactly")
    bad += report(padding_ok, f"the last {stride - w * 3} bytes of each row zero")
    return bad


def main():
    mode = sys.argv[1]
    if mode == "bars":
        bad = bars(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "reference":
        bad = reference(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif mode == "hdr":
        bad = hdr(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "dib":
        bad = dib(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        print(__doc__)
        return 2
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
