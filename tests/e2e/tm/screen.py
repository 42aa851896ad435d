"""The Xvfb screen and picture files as numpy arrays, and the checks made on
them: pixels, regions, light (text) ink, lit counts, the virtual card's bars
(tests/fakes/mf/README.md) where the program puts its picture, and the
program's screenshot files."""
import math
import subprocess
from dataclasses import dataclass

import numpy as np

# The test card's eight bars at 75 %: white, yellow, cyan, green, magenta,
# red, blue, black.
BARS = [(191, 191, 191), (191, 191, 0), (0, 191, 191), (0, 191, 0),
        (191, 0, 191), (191, 0, 0), (0, 0, 191), (0, 0, 0)]


def _parse_ppm(data):
    """A binary PPM (P6, maxval 255) as an H x W x 3 uint8 array."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data, dtype=np.uint8, count=w * h * 3, offset=pos).reshape(h, w, 3)


class Image:
    def __init__(self, pixels):
        self.px = pixels

    @property
    def w(self):
        return self.px.shape[1]

    @property
    def h(self):
        return self.px.shape[0]

    def pixel(self, x, y):
        """(r, g, b) of one pixel, the coordinates clamped to the image."""
        x = min(max(int(x), 0), self.w - 1)
        y = min(max(int(y), 0), self.h - 1)
        return tuple(int(v) for v in self.px[y, x])

    def crop(self, x0, y0, x1, y1):
        """Part of the image (end exclusive, clipped to the image)."""
        x0, y0 = max(int(x0), 0), max(int(y0), 0)
        x1, y1 = min(int(x1), self.w), min(int(y1), self.h)
        return Image(self.px[y0:y1, x0:x1])

    def client(self, c):
        """The program's client area (tm.program.Client) out of a screen."""
        return self.crop(c.x, c.y, c.x + c.w, c.y + c.h)

    def lit(self, percent=10):
        """Pixels brighter than `percent` of white (Rec. 709 luma)."""
        p = self.px.astype(np.float32)
        luma = 0.2126 * p[..., 0] + 0.7152 * p[..., 1] + 0.0722 * p[..., 2]
        return int(np.count_nonzero(luma > 255 * percent / 100))

    def differing(self, other, fuzz_percent=10):
        """Pixels whose colour differs by more than the fuzz (as ImageMagick's
        compare -metric AE -fuzz)."""
        a, b = self.px.astype(np.float32), other.px.astype(np.float32)
        dist = np.sqrt(((a - b) ** 2).sum(axis=2) / 3)
        return int(np.count_nonzero(dist > 255 * fuzz_percent / 100))

    def save(self, path):
        """As a picture file (the format by the name's ending)."""
        header = f"P6\n{self.w} {self.h}\n255\n".encode()
        subprocess.run(["convert", "ppm:-", str(path)], input=header + np.ascontiguousarray(self.px).tobytes(),
                       check=True)


def capture(env, path=None):
    """The whole Xvfb screen (import -window root); also saved to path."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env, check=True,
                          capture_output=True).stdout
    img = Image(_parse_ppm(data))
    if path:
        img.save(path)
    return img


def load(path):
    """A picture file, 8 bits a channel, RGB."""
    data = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    return Image(_parse_ppm(data))


# --- text ink -------------------------------------------------------------------------
@dataclass
class Ink:
    """Light, neutral (text) pixels of a region, in the region's image
    coordinates: their count and box; ring: pixels brighter than 40 from 3
    to 8 px around the box (past the glyphs' antialiasing: a text on a dark
    box has none); bright_min: the smallest of the pixels' brightest channel
    over the whole region; lit: pixels that are not black (> 24)."""
    count: int
    minx: int
    miny: int
    maxx: int
    maxy: int
    ring: int
    bright_min: int
    lit: int

    @property
    def height(self):
        return self.maxy - self.miny + 1 if self.count else 0


def ink(img, x0, y0, x1, y1):
    x1, y1 = min(x1, img.w), min(y1, img.h)
    part = img.px[y0:y1, x0:x1].astype(np.int32)
    hi, lo = part.max(axis=2), part.min(axis=2)
    text = (lo > 170) & (hi - lo < 40)
    count = int(np.count_nonzero(text))
    bright_min = int(hi.min()) if hi.size else 255
    lit = int(np.count_nonzero(hi > 24))
    if not count:
        return Ink(0, -1, -1, -1, -1, 0, bright_min, lit)
    ys, xs = np.nonzero(text)
    minx, maxx = int(xs.min()) + x0, int(xs.max()) + x0
    miny, maxy = int(ys.min()) + y0, int(ys.max()) + y0
    full_hi = img.px.astype(np.int32).max(axis=2)
    ry0, ry1 = max(miny - 8, y0), min(maxy + 9, y1)
    rx0, rx1 = max(minx - 8, x0), min(maxx + 9, x1)
    around = full_hi[ry0:ry1, rx0:rx1] > 40
    iy0, iy1 = max(miny - 3, ry0), min(maxy + 4, ry1)
    ix0, ix1 = max(minx - 3, rx0), min(maxx + 4, rx1)
    around[iy0 - ry0:iy1 - ry0, ix0 - rx0:ix1 - rx0] = False
    return Ink(count, minx, miny, maxx, maxy, int(np.count_nonzero(around)), bright_min, lit)


# --- the test card's picture on the screen ---------------------------------------------
def dest_rect(cw, ch, fw, fh):
    """The program's rectangle for aspect auto and square pixels."""
    a = fw / fh
    h = min(ch, cw / a)
    width = math.floor(a * h + 0.5)
    height = math.floor(h + 0.5)
    return math.floor((cw - width) / 2), math.floor((ch - height) / 2), width, height


class Report:
    """Check lines (PASS/FAIL ...) and how many failed; true when none did."""

    def __init__(self):
        self.lines = []
        self.bad = 0

    def check(self, ok, text):
        self.lines.append(("PASS " if ok else "FAIL ") + text)
        self.bad += not ok
        return ok

    def __bool__(self):
        return self.bad == 0

    def __repr__(self):
        return "\n".join(self.lines + [f"{self.bad} failed"])


def close(got, want, tol):
    return all(abs(g - e) <= tol for g, e in zip(got, want))


def bars_shown(img, c, fw, fh, tol=24):
    """The eight bars where aspect auto puts a fw x fh frame into the client
    area c, black around the picture. tol: limited-range rounding, bilinear
    scaling, 8-bit round trips."""
    rep = Report()
    rx, ry, rw, rh = dest_rect(c.w, c.h, fw, fh)
    for i, want in enumerate(BARS):
        # The middle of bar i, a third of the way down the picture.
        x = c.x + rx + (i + 0.5) * rw / 8
        y = c.y + ry + rh / 3
        got = img.pixel(x, y)
        rep.check(close(got, want, tol), f"bar {i} at ({int(x)},{int(y)}) want {want} got {got}")
    # Outside the rectangle the back buffer is cleared to black.
    outside = []
    if ry > 4:
        outside += [(c.x + c.w / 2, c.y + ry / 2), (c.x + c.w / 2, c.y + ry + rh + (c.h - ry - rh) / 2)]
    if rx > 4:
        outside.append((c.x + rx / 2, c.y + c.h / 2))
    for x, y in outside:
        got = img.pixel(x, y)
        rep.check(close(got, (0, 0, 0), tol), f"black bar at ({int(x)},{int(y)}) got {got}")
    return rep


def _row(img, c, rect, frac, samples=64):
    rx, ry, rw, rh = rect
    y = c.y + ry + frac * rh
    return [img.pixel(c.x + rx + (k + 0.5) * rw / samples, y) for k in range(samples)]


def picture_moved(a, b, c, fw, fh, tol=24):
    """Between two screens the bars stayed and the moving part (the block
    row and the frame counter) changed."""
    rep = Report()
    rect = dest_rect(c.w, c.h, fw, fh)
    ra, rb = _row(a, c, rect, 1 / 3), _row(b, c, rect, 1 / 3)
    same = sum(close(p, q, tol) for p, q in zip(ra, rb))
    rep.check(same == len(ra), f"bars unchanged: {same}/{len(ra)} samples equal")
    changed = 0
    for frac in (0.75, 0.92):
        changed += sum(not close(p, q, tol) for p, q in zip(_row(a, c, rect, frac), _row(b, c, rect, frac)))
    rep.check(changed > 0, f"moving part changed: {changed} samples differ")
    return rep


# --- the program's screenshot files ----------------------------------------------------
def identify(path):
    out = subprocess.run(["identify", "-format", "%w %h %z %[channels]", str(path)],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1]), int(out[2]), out[3]


def bar_points(w, h):
    for i in range(8):
        yield i, (i * w // 8 + (i + 1) * w // 8) // 2, h // 3


def png_of_size(path, w, h):
    """An 8-bit W x H sRGB PNG without alpha: the format checks, and the
    picture when they passed (else None)."""
    rep = Report()
    gw, gh, depth, channels = identify(path)
    rep.check((gw, gh) == (w, h), f"size {gw}x{gh}, want {w}x{h}")
    rep.check(depth == 8, f"{depth} bits a channel, want 8")
    rep.check(channels.startswith("srgb") and "a" not in channels, f"channels {channels}, want srgb")
    return rep, (load(path) if rep else None)


def file_bars(path, w, h, tol=12):
    """An 8-bit W x H sRGB PNG without alpha showing the eight bars
    (limited-range decoding and rounding at the bar centres: tol)."""
    rep, img = png_of_size(path, w, h)
    if img is None:
        return rep
    for i, x, y in bar_points(w, h):
        got = img.pixel(x, y)
        rep.check(close(got, BARS[i], tol), f"bar {i} at ({x},{y}) want {BARS[i]} got {got}")
    return rep


# --- text as a person reads it ----------------------------------------------------------
def read_text(img, scale=3):
    """The text in an image (light text on a dark background, as the
    overlay draws it), read by tesseract: enlarged and inverted first, which
    is what its model reads best. Lines joined with newlines."""
    header = f"P6\n{img.w} {img.h}\n255\n".encode()
    png = subprocess.run(["convert", "ppm:-", "-colorspace", "Gray", "-negate", "-resize", f"{scale * 100}%", "png:-"],
                         input=header + np.ascontiguousarray(img.px).tobytes(), check=True,
                         capture_output=True).stdout
    r = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "6", "-l", "eng"], input=png, capture_output=True,
                       check=True)
    return r.stdout.decode("utf-8", "replace")
