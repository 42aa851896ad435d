#!/usr/bin/env bash
# The screen-delay benchmark on every stack: Wine 8 wined3d, Wine 10
# wined3d, Wine 10 DXVK; a 1080p60 and a 2160p60 card, each on a monitor
# of its size (1920x1080, 3840x2160), in a window, in full screen, and in
# full screen with tearing on. One rig per stack (tools/rig/start.sh), one
# bench.py run per case, one after the other.
#   bench_all.sh BUILD OUT [SECONDS]
# OUT gets one JSON per case, a plot per stack (1080p60 in a window) and
# table.md (docs/performance.md's layout).
# On a shared machine, TM_BENCH_QUIET=L waits before each case (up to 15
# minutes) until the 1-minute load is below L; each line gives the load.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
seconds=${3:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
stacks=${TM_BENCH_STACKS:-"8:wined3d 10:wined3d 10:dxvk"}
# Debian's interpreter, which has numpy and matplotlib (tools/setup.sh); a
# pyenv or venv python earlier on PATH usually has neither.
py=${TM_PYTHON:-/usr/bin/python3}

rig=""
cleanup() { [ -n "$rig" ] && bash "$root/tools/rig/stop.sh" "$rig" && rm -rf "$rig"; rig=""; }
trap cleanup EXIT
trap 'exit 130' INT TERM  # through the EXIT trap: the rig is stopped
for stack in $stacks; do
  wine=${stack%%:*} d3d=${stack##*:}
  rig=$(mktemp -d /tmp/tm-bench-rig.XXXXXX)
  TM_WINE=$wine TM_D3D=$d3d bash "$root/tools/rig/start.sh" "$rig" >/dev/null
  for card in 1080 2160; do
    case $card in 1080) mode=1920x1080 ;; 2160) mode=3840x2160 ;; esac
    for view in window full tearing; do
      args=(--rig "$rig" --exe "$build/bin/tallowmere.exe" --build "$build" --card "$card" --display-mode "$mode"
            --seconds "$seconds" --rate 2000 --label "Wine $wine $d3d")
      case $view in full) args+=(--full) ;; tearing) args+=(--full --tearing) ;; esac
      name="w$wine-$d3d-$card-$view"
      if [ -n "${TM_BENCH_QUIET:-}" ]; then
        for _ in $(seq 1 180); do
          awk -v l="$TM_BENCH_QUIET" '{ exit !($1 < l) }' /proc/loadavg && break
          sleep 5
        done
      fi
      [ "$card-$view" = 1080-window ] && args+=(--plot "$out/$name.png")
      "$py" "$root/tools/stopwatch/bench.py" "${args[@]}" --json "$out/$name.json" | tee -a "$out/lines.txt"
    done
  done
  cleanup
done
"$py" "$root/tools/stopwatch/table.py" "$out"/*.json | tee "$out/table.md"
