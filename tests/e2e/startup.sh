#!/usr/bin/env bash
# End to end: start-up reads the settings file, raises hint_shown, and the
# close (taskkill without /f = WM_CLOSE) writes the file back in the exact
# layout with the window rectangle; probe mode opens no window and leaves
# the file alone.
# Usage: startup.sh <tallowmere.exe> <build-dir>   (inside the rig env, or
# starts a private rig of its own)
set -euo pipefail
exe=$1
root=$(cd "$(dirname "$0")/../.." && pwd)

own_rig=""
if [ -n "${TM_RIG:-}" ] && [ -f "$TM_RIG/env" ]; then
  . "$TM_RIG/env"
else
  own_rig=$(mktemp -d /tmp/tm-rig.XXXXXX)
  bash "$root/tools/rig/start.sh" "$own_rig" >/dev/null
  . "$own_rig/env"
fi

work=$(mktemp -d /tmp/tm-e2e-startup.XXXXXX)
prefix="$work/prefix"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  [ -n "$own_rig" ] && { bash "$root/tools/rig/stop.sh" "$own_rig"; rm -rf "$own_rig"; }
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "startup.sh: $*" >&2; exit 1; }

bash "$root/tools/rig/new-prefix.sh" "$prefix" >/dev/null
export WINEPREFIX="$prefix"
# Test fakes beside the exe win when present; Wine's own DLLs otherwise
# (its mf.dll lists no devices, which is all this test needs).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mf=n,b;d3dcompiler_47=n,b;LibMWCapture=n,b}"

user=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
[ -n "$user" ] || fail "no user folder in the prefix"
folder="$prefix/drive_c/users/$user/AppData/Local/Tallowmere"
file="$folder/einstellungen.json"
mkdir -p "$folder"

# The file as the program writes it, with a profile, no saved window yet and
# hint_shown 4 (the last start that shows the hint).
input=$(sed -e 's/"hint_shown": 3/"hint_shown": 4/' \
            -e '/"window": \[/,/\]/c\  "window": null,' "$root/tests/data/settings_example.json")
printf '%s' "$input" >"$file"
grep -q '"hint_shown": 4' "$file" || fail "could not prepare the input file"

find_window() { xdotool search --name '^Tallowmere' 2>/dev/null | head -n 1; }

start=$(date +%s%N)
wine "$exe" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!

window=""
for _ in $(seq 1 150); do
  window=$(find_window || true)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before showing its window: $(cat "$work/stderr")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled Tallowmere within 15 s"

wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || fail "taskkill failed"
status=0
for _ in $(seq 1 150); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end within 15 s of WM_CLOSE"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$work/stderr")"

[ -f "$file" ] || fail "no settings file after the close"
[ -e "$file.neu" ] && fail "the temporary file is still there"

# Expected: the input with hint_shown 5 and the window rectangle that the
# program recorded (taken from the file, checked for plausibility).
rect=$(python3 - "$file" <<'EOF'
import json, sys
w = json.load(open(sys.argv[1], encoding='utf-8'))['window']
assert isinstance(w, list) and len(w) == 4 and w[2] > 0 and w[3] > 0, w
print(' '.join(str(v) for v in w))
EOF
) || fail "no plausible window rectangle in the saved file: $(cat "$file")"
read -r x y w h <<<"$rect"
expected=$(printf '%s' "$input" | sed -e 's/"hint_shown": 4/"hint_shown": 5/' \
  -e "s/^  \"window\": null,\$/  \"window\": [\n    $x,\n    $y,\n    $w,\n    $h\n  ],/")
if [ "$(cat "$file"; echo x)" != "$(printf '%s' "$expected"; echo x)" ]; then
  diff <(printf '%s\n' "$expected") <(cat "$file"; echo) >&2 || true
  fail "the saved file differs from the expected layout"
fi
[ "$(tail -c 1 "$file")" = "}" ] || fail "the file must end with the closing brace, no line feed"

# Probe mode: runs to its end by itself, shows no window, touches no settings.
saved=$(cat "$file")
wine "$exe" --theme light --probe >"$work/probe.out" 2>"$work/probe.err" &
app_pid=$!
for _ in $(seq 1 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  [ -n "$(find_window || true)" ] && fail "probe mode opened a window"
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "probe mode did not end within 20 s"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "probe exit status $status: $(cat "$work/probe.err")"
[ "$(cat "$file")" = "$saved" ] || fail "probe mode changed the settings file"

echo "startup.sh: ok in $(( ($(date +%s%N) - start) / 1000000 )) ms"
