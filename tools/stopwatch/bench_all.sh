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
"$py" - "$out" <<'PY'
import json, sys
from pathlib import Path
out = Path(sys.argv[1])
def f(s):
    return "–" if not s or s["median"] is None else f"{s['median']:.1f} / {s['p95']:.1f} / {s['max']:.1f}"
rows = ["| stack | card | view | outside: hand-off → screen (median / p95 / max ms) | log: Verzögerung | log: to the screen | "
        "frames | never seen | out of order | twice | shown/s, skipped | stopwatch /s |", "|" + "---|" * 12]
for p in sorted(out.glob("*.json")):
    j = json.loads(p.read_text())
    view = ("full screen, tearing" if j["tearing"] else "full screen") if j["full"] else f"window {j['client']}"
    rows.append(f"| {j['label']} | {j['card'].split()[0]}p60 | {view} | {f(j['outside_ms'])} | {f(j['log_delay_ms'])} | "
                f"{f(j['log_to_screen_ms'])} | {j['handed']} | {j['never_seen']} | {j['out_of_order']} | {j['twice']} | "
                f"{j['log_shown_per_s'] or 0:.1f}, {j['log_skipped']} | {j['stopwatch'].get('rate_hz', 0):.0f} |")
(out / "table.md").write_text("\n".join(rows) + "\n")
print("\n".join(rows))
PY
