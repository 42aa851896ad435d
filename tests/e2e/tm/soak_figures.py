"""The soak run's figures (tm/soak.py): the process's memory, handles and
threads from the snapshots taken after each event and from the continuous
samples, judged against the tolerances below. Pure arithmetic on what was
recorded; nothing here touches the program."""
import statistics
from dataclasses import dataclass

# Growth allowed from the second quarter's snapshots to the last quarter's.
# Private bytes: a leaked 1080p NV12 frame is 3 MB, a leaked reader with its
# buffers more; Wine's own heaps wander by a few hundred KB.
TOL_PRIVATE_MB = 8
TOL_HANDLES = 12
TOL_THREADS = 2
# And per event (the fitted slope): a leak of one handle or one small
# buffer per replug stays below the totals of a short run but not this.
TOL_KB_EVENT = 512
TOL_H_EVENT = 0.25
# A private-bytes slope is judged only over this many events of its kind.
MIN_EVENTS = 20


@dataclass
class Snapshot:
    """proc_stats.exe --handle-list after one event, in the running state."""
    event: str
    kind: str
    clock_ms: int
    down_ms: int       # time without pictures from the card so far
    replugs: int       # events of each kind so far
    sounds: int
    private: int
    working_set: int
    handles: int
    threads: int


def distribution(values, unit="ms"):
    if not values:
        return "none"
    v = sorted(values)
    p95 = v[min(len(v) - 1, int(round(0.95 * (len(v) - 1))))]
    return f"min {v[0]:.0f}, median {statistics.median(v):.0f}, 95th {p95:.0f}, max {v[-1]:.0f} {unit}"


def memory_figures(snaps, samples_path, reader_bytes, mixed, block):
    """The figures of the snapshots and the continuous samples, and what grew
    beyond its tolerance: (lines, bad). mixed: the events before the block."""
    # The reader's share at each snapshot: its bytes per sample times the
    # samples since the first snapshot (60 per second with pictures).
    t0, d0 = snaps[0].clock_ms, snaps[0].down_ms
    share = [reader_bytes * 60 * ((s.clock_ms - t0) - (s.down_ms - d0)) / 1000 for s in snaps]
    # (private bytes less the share, working set, handles, threads,
    #  private bytes as measured, the share)
    rows = [(s.private - sh, s.working_set, s.handles, s.threads, s.private, sh) for s, sh in zip(snaps, share)]
    n = len(rows)
    q = max(1, n // 4)
    # Warm-up: the first quarter fills Wine's heaps and caches (the first
    # sound removals alone add some 10 MB in winepulse and mmdevapi, then
    # nothing); the second quarter is the base, the last quarter the end.
    # A leak grows with every event; warm-up levels off.
    base = rows[q:2 * q] if n >= 4 else rows[:1]
    end = rows[-q:]

    def med(rs, k):
        return statistics.median(r[k] for r in rs)

    def mb(b):
        return b / 1048576
    grow_priv = mb(med(end, 0) - med(base, 0))
    grow_ws = mb(med(end, 1) - med(base, 1))
    grow_h = med(end, 2) - med(base, 2)
    grow_t = med(end, 3) - med(base, 3)
    samples = []
    for line in samples_path.read_text(encoding="utf-8", errors="replace").splitlines():
        words = line.split()
        if len(words) == 5 and all(w.isdigit() for w in words):
            samples.append([int(w) for w in words])

    def lo_hi(k):
        return (min(s[k] for s in samples), max(s[k] for s in samples)) if samples else (0, 0)
    pl, ph = lo_hi(1)
    wl, wh = lo_hi(2)
    tl, th = lo_hi(4)
    hl, hh = min(r[2] for r in rows), max(r[2] for r in rows)
    lines = [
        "private bytes as measured: growth %+.2f MB, of it the source reader's share %+.2f MB (%.0f bytes per "
        "sample); range of all samples %.1f-%.1f MB"
        % (mb(med(end, 4) - med(base, 4)), mb(med(end, 5) - med(base, 5)), reader_bytes, mb(pl), mb(ph)),
        "private bytes less that share: base %.1f MB, end %.1f MB, growth %+.2f MB (%s)"
        % (mb(med(base, 0)), mb(med(end, 0)), grow_priv,
           "judged over the block instead" if block else f"tolerance {TOL_PRIVATE_MB} MB"),
        "working set: base %.1f MB, end %.1f MB, growth %+.2f MB; range %.1f-%.1f MB"
        % (mb(med(base, 1)), mb(med(end, 1)), grow_ws, mb(wl), mb(wh)),
        "handles (snapshots): base %d, end %d, growth %+d (tolerance %s); range %d-%d"
        % (med(base, 2), med(end, 2), grow_h, TOL_HANDLES, hl, hh),
        "threads: base %d, end %d, growth %+d (tolerance %s); range %d-%d"
        % (med(base, 3), med(end, 3), grow_t, TOL_THREADS, tl, th),
        f"samples: {len(samples)} continuous, {n} snapshots",
    ]
    # Growth per event kind: least squares over the snapshots after the
    # first quarter, value = a + r * replugs so far + s * sound removals
    # so far (a kind that does not occur drops out). A leak shows as a
    # steady slope.
    counts = [(s.replugs, s.sounds) for s in snaps]
    kinds = ("replug", "sound removal")

    def fit(col):
        pts = [(counts[i], rows[i][col]) for i in range(q, n)]
        use = [j for j in (0, 1) if len({c[j] for c, _ in pts}) > 1]
        if len(pts) < 4 or not use:
            return {}
        m = [[1.0] + [float(c[j]) for j in use] for c, _ in pts]
        y = [float(v) for _, v in pts]
        k = len(use) + 1
        a = [[sum(r[i] * r[j] for r in m) for j in range(k)] + [sum(r[i] * v for r, v in zip(m, y))]
             for i in range(k)]
        for c in range(k):
            p = max(range(c, k), key=lambda r: abs(a[r][c]))
            if abs(a[p][c]) < 1e-9:
                return {}
            a[c], a[p] = a[p], a[c]
            for r in range(k):
                if r != c:
                    f = a[r][c] / a[c][c]
                    a[r] = [x - f * z for x, z in zip(a[r], a[c])]
        return {kinds[j]: a[i + 1][k] / a[i + 1][i + 1] for i, j in enumerate(use)}
    slopes = {"private": fit(0), "handles": fit(2), "threads": fit(3)}
    for what, unit, scale in (("private", " KB", 1024.0), ("handles", "", 1.0), ("threads", "", 1.0)):
        if slopes[what]:
            lines.append("%s per event: %s" % ("private bytes" if what == "private" else what,
                         ", ".join("%+.2f%s per %s" % (v / scale, unit, k) for k, v in slopes[what].items())))
    # The block: replugs in a row after the mixed events, so that Wine's
    # warm-up of the sound path (several MB over the first sound
    # removals, more on a busy machine) lies before it. Its first row is
    # the snapshot after the last mixed event; the slope is fitted
    # against the replugs of the block so far. The private bytes are
    # judged as measured: every replug releases the reader, and with a
    # replug every few seconds its growth comes back (the figures show
    # the slope less the reader's share beside it).
    bad = []
    if block:
        block_rows = rows[mixed:]
        xs = [min(i, block) for i in range(len(block_rows))]

        def line_slope(ys):
            mx, my = statistics.fmean(xs), statistics.fmean(ys)
            sxx = sum((x - mx) ** 2 for x in xs)
            return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else 0.0
        block_slope = line_slope([r[4] for r in block_rows])
        block_slope_less = line_slope([r[0] for r in block_rows])
        bq = max(1, len(block_rows) // 4)
        block_grow = mb(med(block_rows[-bq:], 4) - med(block_rows[:bq], 4))
        lines.append("block of %d replugs in a row: private bytes %+.2f KB per replug (fitted, as measured; "
                     "tolerance %s KB), %+.2f KB less the reader's share; growth %+.2f MB (tolerance %s MB)"
                     % (block, block_slope / 1024, TOL_KB_EVENT, block_slope_less / 1024, block_grow,
                        TOL_PRIVATE_MB))
        if block_slope > TOL_KB_EVENT * 1024:
            bad.append("private bytes %+.0f KB per replug in the block" % (block_slope / 1024))
        if block_grow > TOL_PRIVATE_MB:
            bad.append("private bytes grew %.2f MB over the block" % block_grow)
    elif grow_priv > TOL_PRIVATE_MB:
        bad.append("private bytes grew %.2f MB" % grow_priv)
    if grow_h > TOL_HANDLES:
        bad.append("handles grew by %d" % grow_h)
    if grow_t > TOL_THREADS:
        bad.append("threads grew by %d" % grow_t)
    # Handle and thread counts are exact, and their slopes are judged in
    # every run (a short run found one event handle per replug, 7 in
    # all, below the total's tolerance). A private-bytes slope is judged
    # only over enough events of its kind: over the handful of a short
    # run it follows the noise of Wine's heaps (+1.1 MB "per sound
    # removal" over 4 of them, with the total flat), and the total
    # judges that. With a block the block's own slope judges the replugs
    # instead: the fit over the whole run carries the sound path's
    # warm-up.
    before_q = snaps[q - 1]
    after = {"replug": snaps[-1].replugs - before_q.replugs, "sound removal": snaps[-1].sounds - before_q.sounds}

    def judged(k):
        return not block and after[k] >= MIN_EVENTS
    if not all(judged(k) for k in after):
        lines.append("private-bytes slopes over the run judged for: %s"
                     % (", ".join(k for k in after if judged(k))
                        or ("none (the block judges the replugs)" if block
                            else f"none (fewer than {MIN_EVENTS} events of a kind)")))
    for k, v in slopes["private"].items():
        if judged(k) and v > TOL_KB_EVENT * 1024:
            bad.append("private bytes %+.0f KB per %s" % (v / 1024, k))
    for what in ("handles", "threads"):
        for k, v in slopes[what].items():
            if v > TOL_H_EVENT:
                bad.append("%s %+.2f per %s" % (what, v, k))
    lines.append("LEAK: " + "; ".join(bad) if bad else "flat: yes")
    return lines, bad
