#!/usr/bin/env bash
# Measures the delay Tallowmere adds (arrival of a frame in the sample
# callback -> return of Present) under Wine with the virtual capture card:
#   1. the real exe, 1920x1080 NV12 at 60 fps, log switched on, for 12 s:
#      the per-second log lines ("Verzögerung" is the mean of the last
#      half-second window; "zeichnen"/"davon Present" per pass);
#   2. per shown picture, with the render thread's test hooks: the capture
#      thread on the virtual card and, for comparison, the render thread fed
#      directly (tests/win/render/render_delay_measure_test.cpp).
# Usage: tools/measure_added_delay.sh <build-dir>   (Windows build)
set -euo pipefail
build=$(cd "$1" && pwd)
bin="$build/bin"
root=$(cd "$(dirname "$0")/.." && pwd)

rig=$(mktemp -d /tmp/tm-measure.XXXXXX)
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  bash "$root/tools/rig/stop.sh" "$rig"
  rm -rf "$rig"
}
trap cleanup EXIT
bash "$root/tools/rig/start.sh" "$rig" >/dev/null
. "$rig/env"
export WINEDLLOVERRIDES="$TM_WINE_OVERRIDES"  # the rig's Wine (TM_WINE, default 10)

cat >"$rig/card.txt" <<'CARD'
device "Virtual HD60" "\\?\usb#vid_0fd9&pid_0082#measure&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  type NV12 1920x1080 60/1
CARD
user=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
log=$(find "$WINEPREFIX/drive_c/users/$user" -maxdepth 3 -type d -iname temp | head -n 1)/tallowmere-protokoll.txt

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
TM_VIRTUAL_CARD="$rig/card.txt" TALLOWMERE_PROTOKOLL=1 wine "$bin/tallowmere.exe" >/dev/null 2>&1 &
app_pid=$!
sleep 14
wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || true
wait "$app_pid" || true
app_pid=""
echo "== real exe, log lines after the first two (start-up):"
tail -n +3 "$log" | head -n 10 | sed 's/^[^|]*| //'
tail -n +3 "$log" | head -n 10 | python3 -c '
import re, statistics, sys
rows = list(sys.stdin)
def col(name):
    return [float(re.search(name + r" ([0-9.]+)", l).group(1)) for l in rows]
d = sorted(col("Verzögerung"))
p95 = d[min(len(d) - 1, round(0.95 * (len(d) - 1)))]
shown, draw, present, prep = (statistics.mean(col(n)) for n in ("angezeigt", "zeichnen", "Present", "umrechnen"))
print(f"LOG seconds={len(d)} shown/s mean={shown:.1f} delay(half-second means) median={statistics.median(d):.2f} "
      f"p95={p95:.2f} ms; prepare mean={prep:.2f} draw mean={draw:.2f} (Present {present:.2f}) ms")'
echo "== per shown picture (test hooks):"
wine "$bin/win_render_tests.exe" --gtest_also_run_disabled_tests --gtest_filter='*AddedDelay*' 2>/dev/null \
  | tr -d '\r' | grep ADDED_DELAY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
