#!/usr/bin/env bash
# The delay the program adds, as its own log gives it, on every Direct3D
# stack of the rig: Wine 8 with wined3d, Wine 10 with wined3d, Wine 10 with
# DXVK; each at 1080p60 and 2160p60 NV12 from the virtual card, in a window
# of the default size on the rig's Xorg display (1920 x 1080, 60 Hz).
#
# Per run: 30 s after a 6 s warm-up, the log's per-second lines; printed as
# the median and 95th percentile of "Verzögerung" (arrival -> Present
# returned, the half-second mean of each line), of "bis zum Bildschirm"
# (arrival -> the present left the swap chain, where it reports frame
# statistics: DXVK), the median shown rate and the skipped pictures.
# A figure, never a pass/fail: run it on a quiet machine and say the load.
#
# Usage: tools/measure_delay_stacks.sh <windows-build-dir> [seconds]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"

run_one() {  # wine d3d width height
  local wine=$1 d3d=$2 w=$3 h=$4 rig log user
  rig=$(mktemp -d /tmp/tm-delay.XXXXXX)
  if ! TM_WINE=$wine TM_D3D=$d3d bash "$root/tools/rig/start.sh" "$rig" >/dev/null 2>&1; then
    echo "Wine $wine $d3d: the rig did not start"
    rm -rf "$rig"
    return
  fi
  (
    . "$rig/env"
    export WINEDLLOVERRIDES="$TM_WINE_OVERRIDES"
    cat >"$rig/card.txt" <<CARD
device "Virtual HD60" "\\\\?\\usb#vid_0fd9&pid_0082#delay&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"
  type NV12 ${w}x${h} 60/1
CARD
    user=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
    log=$(find "$WINEPREFIX/drive_c/users/$user" -maxdepth 3 -type d -iname temp | head -n 1)/tallowmere-protokoll.txt
    TM_VIRTUAL_CARD="$rig/card.txt" TALLOWMERE_PROTOKOLL=1 wine "$bin/tallowmere.exe" >/dev/null 2>&1 &
    app=$!
    sleep $((seconds + 6))
    wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || true
    wait "$app" 2>/dev/null || true
    python3 - "$log" "$wine" "$d3d" "${w}x${h}" <<'PY'
import re, statistics, sys
path, wine, d3d, mode = sys.argv[1:5]
try:
    lines = open(path, encoding="utf-8").read().splitlines()
except OSError:
    lines = []
rows = [l for l in lines if " | angezeigt " in l][6:]  # the warm-up seconds left out
def series(pattern):
    return [float(m.group(1)) for m in (re.search(pattern, l) for l in rows) if m]
def p(values, q):
    if not values:
        return "–"
    s = sorted(values)
    return f"{s[min(len(s) - 1, int(q * len(s)))]:.1f}"
delay = series(r"Verzögerung ([0-9.]+) ms")
screen = series(r"bis zum Bildschirm ([0-9.]+) ms")
shown = series(r"angezeigt ([0-9.]+)/s")
skipped = sum(int(m.group(1)) for m in (re.search(r"übersprungen ([0-9]+)", l) for l in rows) if m)
print(f"| Wine {wine} {d3d} | {mode} | {len(rows)} | {p(delay, 0.5)} | {p(delay, 0.95)} | "
      f"{p(screen, 0.5)} | {p(screen, 0.95)} | {statistics.median(shown) if shown else 0:.1f} | {skipped} |")
PY
  )
  bash "$root/tools/rig/stop.sh" "$rig"
  rm -rf "$rig"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "| stack | card | s | added delay median ms | p95 | to the screen median ms | p95 | shown /s | skipped |"
echo "|---|---|---|---|---|---|---|---|---|"
for mode in "1920 1080" "3840 2160"; do
  for stack in "8 wined3d" "10 wined3d" "10 dxvk"; do
    # shellcheck disable=SC2086
    run_one $stack $mode
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
