#!/usr/bin/env bash
# How Wine's QueryPerformanceCounter relates to the Linux clocks, measured:
# qpc_echo.exe under the rig's Wine answers each request of
# `stopwatch --handshake` with the counter it read on seeing it; every
# reading therefore lies between the two Linux readings around its exchange.
#   clock_handshake.sh RIG [EXCHANGES]     (100 exchanges a second; default 3000)
# Prints, for CLOCK_MONOTONIC_RAW and CLOCK_MONOTONIC, the offset QPC x 100 ns
# - clock (median over the exchanges no wider than 0.5 us), the exchanges'
# half-width, and how the offset moved from the first to the last quarter.
set -euo pipefail
rig=$(cd "$1" && pwd)
count=${2:-3000}
here=$(cd "$(dirname "$0")" && pwd)
. "$rig/env"
work=$(mktemp -d /tmp/tm-handshake.XXXXXX)
trap 'rm -rf "$work"' EXIT
make -s -C "$here" OUT="$work"
wine "$work/qpc_echo.exe" "$(winepath -w "$work/handshake.bin")" >"$work/echo.out" 2>&1 &
"$work/stopwatch" --handshake "$work/handshake.bin" --count "$count" --out "$work/pairs.txt"
wait
echo "$(wine --version) $(head -n 1 "$work/echo.out" | tr -d '\r'), load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/pairs.txt" <<'PY'
import statistics, sys
rows = [list(map(int, l.split()[1:])) for l in open(sys.argv[1]) if l.startswith("pair")]
for name, (a, b) in (("CLOCK_MONOTONIC_RAW", (0, 1)), ("CLOCK_MONOTONIC", (2, 3))):
    offs = [r[4] * 100 - (r[a] + r[b]) / 2 for r in rows]
    widths = [(r[b] - r[a]) / 2 for r in rows]
    narrow = [(i, o) for i, (o, w) in enumerate(zip(offs, widths)) if w <= 500]
    q = len(rows) // 4
    first = [o for i, o in narrow if i < q]
    last = [o for i, o in narrow if i >= len(rows) - q]
    span = (rows[-1][a] - rows[0][a]) / 1e9
    print(f"{name}: {len(rows)} exchanges over {span:.1f} s, {len(narrow)} no wider than 0.5 us; "
          f"QPC x 100 ns - clock: median {statistics.median(o for _, o in narrow):.0f} ns "
          f"({min(o for _, o in narrow):.0f} .. {max(o for _, o in narrow):.0f}); half-width median "
          f"{statistics.median(widths):.0f} ns; last quarter - first quarter {statistics.median(last) - statistics.median(first):.0f} ns")
PY
