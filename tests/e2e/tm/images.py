"""The program's screenshot files and its clipboard picture, checked
against the virtual card's test picture (tests/fakes/mf/README.md): the
bars' hues for an HDR source mapped by a converter that cannot tone-map,
the bars as the CPU reference computes them (tests/data/bars_reference.txt,
kept equal to the reference by shader.bars_reference), and the clipboard's
CF_DIB against the PNG. The eight 75 % bars themselves are tm.screen's
file_bars; every check gives a tm.screen.Report."""
import struct
from pathlib import Path

from .screen import BARS, Report, bar_points, close, load, png_of_size

REFERENCE = Path(__file__).resolve().parents[2] / "data" / "bars_reference.txt"


def reference_bars(case):
    """The eight bars of CASE (a line of the reference table) as 8-bit RGB."""
    for line in REFERENCE.read_text(encoding="utf-8").splitlines():
        words = line.split()
        if words and words[0] == case:
            v = [int(x) for x in words[1:]]
            assert len(v) == 24, f"{REFERENCE}: {case} has {len(v)} values, want 24"
            return [tuple(v[3 * i:3 * i + 3]) for i in range(8)]
    raise AssertionError(f"no case {case} in {REFERENCE}")


def file_reference(path, w, h, case, tol=2):
    """An 8-bit W x H sRGB PNG whose bar centres are the CPU reference's
    for CASE, rounding apart. The shipped shader (compiled by Wine 10's
    D3DCompile) converts and tone-maps like the reference; Wine 8's
    stand-in cannot tone-map and misses HDR sources by far."""
    rep, img = png_of_size(path, w, h)
    if img is None:
        return rep
    want = reference_bars(case)
    for i, x, y in bar_points(w, h):
        got = img.pixel(x, y)
        rep.check(close(got, want[i], tol), f"bar {i} at ({x},{y}) want {want[i]} got {got}")
    return rep


def file_hues(path, w, h):
    """An 8-bit W x H sRGB PNG whose bars keep their hues: lit channels
    clearly above unlit ones, black stays dark. What an HDR source mapped
    for a normal display keeps whatever the mapping (its exact values are
    the tone mapping's, proven by the shader tests)."""
    rep, img = png_of_size(path, w, h)
    if img is None:
        return rep
    for i, x, y in bar_points(w, h):
        got = img.pixel(x, y)
        want = BARS[i]
        lit = [g for g, e in zip(got, want) if e]
        unlit = [g for g, e in zip(got, want) if not e]
        ok = (not lit or min(lit) >= 60) and (not unlit or max(unlit) <= 40) and \
             (not lit or not unlit or min(lit) > max(unlit) + 40)
        rep.check(ok, f"bar {i} at ({x},{y}) hue of {want}: got {got}")
    return rep


def dib_is_png(dib_path, png_path, w, h):
    """The clipboard's CF_DIB (as tests/fakes/clipdump wrote it) is the PNG's
    W x H picture exactly: a 40-byte BITMAPINFOHEADER for 24-bit BI_RGB,
    then the rows bottom-up in BGR order, each padded with zeros to a
    multiple of 4 bytes."""
    rep = Report()
    data = Path(dib_path).read_bytes()
    stride = (w * 3 + 3) // 4 * 4
    if not rep.check(len(data) >= 40 + stride * h, f"{len(data)} bytes, want {40 + stride * h}"):
        return rep
    size, dw, dh, planes, bits, comp, image, xres, yres, used, important = struct.unpack_from("<IiiHHIIiiII", data)
    rep.check((size, dw, dh, planes, bits, comp) == (40, w, h, 1, 24, 0),
              f"header size {size} {dw}x{dh} planes {planes} bits {bits} compression {comp}")
    rep.check(image == stride * h and (xres, yres, used, important) == (0, 0, 0, 0),
              f"image size {image} (want {stride * h}), resolutions {xres} {yres}, colours {used} {important}")
    png = load(png_path)
    if not rep.check((png.w, png.h) == (w, h), f"the PNG is {png.w}x{png.h}, want {w}x{h}"):
        return rep
    rows = [data[40 + i * stride:40 + (i + 1) * stride] for i in range(h)]
    # Bottom-up: the first row in the block is the picture's last.
    bgr = [png.px[h - 1 - i, :, ::-1].tobytes() for i in range(h)]
    rep.check(all(row[:w * 3] == want for row, want in zip(rows, bgr)),
              f"{h} rows of {stride} bytes, bottom-up, the PNG's picture exactly")
    rep.check(all(row[w * 3:] == bytes(stride - w * 3) for row in rows),
              f"the last {stride - w * 3} bytes of each row zero")
    return rep


# The last chunk of every PNG: length 0, "IEND", its CRC.
_IEND = bytes.fromhex("0000000049454e44ae426082")


def png_complete(path):
    """The file ends with the PNG's closing chunk. The program creates its
    file first and writes it after (tests look at a new file before the
    encoder is done), so a test reads a screenshot only once this holds."""
    try:
        with open(path, "rb") as f:
            f.seek(0, 2)
            if f.tell() < 8 + len(_IEND):
                return False
            f.seek(-len(_IEND), 2)
            return f.read() == _IEND
    except OSError:
        return False
