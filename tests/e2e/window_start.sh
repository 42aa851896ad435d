#!/usr/bin/env bash
# The real tallowmere.exe starts in the window mode the settings file
# remembers: full screen over a frameless window at its saved rectangle,
# which F11 gives back; a saved rectangle on a monitor that is gone gives the
# default size, centred. What Windows knows about the window comes from
# window_info.exe (tests/fakes/window_info).
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bin=$(dirname "$exe")
root=$(cd "$(dirname "$0")/../.." && pwd)

own=""
if [ -z "${TM_RIG:-}" ] || [ ! -f "$TM_RIG/env" ]; then
  own=$(mktemp -d /tmp/tm-rig.XXXXXX)
  bash "$root/tools/rig/start.sh" "$own" >/dev/null
  TM_RIG=$own
fi
. "$TM_RIG/env"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mf=n;d3dcompiler_47=n;LibMWCapture=n}"

folder="tm-e2e-window-start-$$"
appdata_win="C:\\$folder"
dir="$WINEPREFIX/drive_c/$folder/Tallowmere"
settings="$dir/einstellungen.json"
log=$(mktemp /tmp/tm-e2e-window-start.XXXXXX)
pid=""

cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || true
    sleep 1
    kill "$pid" 2>/dev/null || true
  fi
  rm -rf "$WINEPREFIX/drive_c/$folder" "$log"
  if [ -n "$own" ]; then bash "$root/tools/rig/stop.sh" "$own"; rm -rf "$own"; fi
}
trap cleanup EXIT

info() { wine "$bin/window_info.exe" 2>/dev/null | tr -d '\r'; }
field() { info | sed -n "s/^$1 //p"; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- window:" >&2; info >&2 || true
  echo "--- settings:" >&2; cat "$settings" >&2 2>/dev/null || true
  exit 1
}
wait_for() {
  local deadline=$(( $(date +%s%N) + $1 * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    [ "$(field "$2")" = "$3" ] && return 0
    sleep 0.05
  done
  return 1
}
# settings_with X Y W H FULLSCREEN BORDERLESS: the example file with these values.
settings_with() {
  mkdir -p "$dir"
  sed -e "/\"window\": \[/,/\]/c\  \"window\": [$1, $2, $3, $4]," \
      -e "s/\"fullscreen\": false/\"fullscreen\": $5/" \
      -e "s/\"borderless\": false/\"borderless\": $6/" \
      "$root/tests/data/settings_example.json" >"$settings"
}
winexe=$(winepath -w "$exe" 2>/dev/null)
start() {
  wine cmd /c "set LOCALAPPDATA=$appdata_win&& $winexe" >"$log" 2>&1 &
  pid=$!
  wait_for 15 visible 1 || fail "the window did not appear"
}
stop() {
  wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after WM_CLOSE"
  wait "$pid" || fail "exit status $?"
  pid=""
}

echo "full screen over a saved frameless window"
settings_with 150 100 700 400 true true
start
wait_for 5 style 0x90000000 || fail "not started in full screen"
wait_for 5 rect "0 0 1280 720" || fail "not over the whole monitor"
xdotool mousemove 640 360 mousemove 650 370
wait_for 5 foreground 1 || fail "the window did not get the focus"
xdotool key F11
wait_for 5 rect "150 100 850 500" || fail "F11 did not give back the saved rectangle"
[ "$(field style)" = 0x10cf0000 ] || fail "framed style expected"
[ "$(field client)" = "700 400" ] || fail "frameless: the client area is the whole window"
stop
tr -d ' \n' <"$settings" | grep -q '"window":\[150,100,700,400\]' || fail "saved rectangle changed"
grep -qE '"fullscreen": *false' "$settings" || fail "fullscreen not stored as false"
grep -qE '"borderless": *true' "$settings" || fail "borderless lost"

echo "a saved window on a monitor that is gone opens at the default size"
settings_with 5000 5000 800 600 false false
start
# 7/10 of the 1280 x 720 work area, 16:9: a 896 x 504 client, centred.
[ "$(field client)" = "896 504" ] || fail "default client size expected"
read -r l t r b <<<"$(field rect)"
dx=$(( l + r - 1280 )); dy=$(( t + b - 720 ))
[ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || fail "not centred"
stop
echo "ok"
