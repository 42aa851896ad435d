#!/usr/bin/env bash
# The real tallowmere.exe under Wine + Xvfb, driven by xdotool: F11 and
# Alt+Enter toggle full screen (and Alt+Enter leaves no menu mode behind),
# the pointer hides in full screen after a quiet spell, the wheel changes
# the volume that reaches the settings file, WM_CLOSE ends it. What Windows knows about the
# window comes from window_info.exe (tests/fakes/window_info).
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

# A settings folder of this run's own (Wine ignores a Unix LOCALAPPDATA; cmd's
# "set" reaches the program).
folder="tm-e2e-window-$$"
appdata_win="C:\\$folder"
settings="$WINEPREFIX/drive_c/$folder/Tallowmere/einstellungen.json"
log=$(mktemp /tmp/tm-e2e-window.XXXXXX)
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

fail() {
  echo "FAIL: $*" >&2
  echo "--- window:" >&2; info >&2 || true
  echo "--- program output:" >&2; tail -20 "$log" >&2 || true
  exit 1
}
info() { wine "$bin/window_info.exe" 2>/dev/null | tr -d '\r'; }
field() { info | sed -n "s/^$1 //p"; }
# wait_for SECONDS FIELD VALUE: polls until window_info shows the value.
wait_for() {
  local deadline=$(( $(date +%s%N) + $1 * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    [ "$(field "$2")" = "$3" ] && return 0
    sleep 0.05
  done
  return 1
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

winexe=$(winepath -w "$exe" 2>/dev/null)
wine cmd /c "set LOCALAPPDATA=$appdata_win&& $winexe" >"$log" 2>&1 &
pid=$!

wait_for 15 visible 1 || fail "the window did not appear"
[ "$(field style)" = 0x10cf0000 ] || fail "framed style expected"
[ "$(field title)" = Tallowmere ] || fail "title"
normal=$(field rect)
read -r left top right bottom <<<"$normal"
cx=$(( (left + right) / 2 )); cy=$(( (top + bottom) / 2 ))

# Without a window manager focus follows the pointer: put it inside.
xdotool mousemove $((cx - 10)) $((cy - 10)) mousemove "$cx" "$cy"
wait_for 5 foreground 1 || fail "the window did not get the focus"

echo "F11 toggles full screen"
xdotool key F11
wait_for 5 rect "0 0 1280 720" || fail "F11: not over the whole monitor"
[ "$(field style)" = 0x90000000 ] || fail "F11: popup style expected"
xdotool key F11
wait_for 5 rect "$normal" || fail "F11 again: not back at $normal"
[ "$(field style)" = 0x10cf0000 ] || fail "F11 again: framed style expected"

echo "Alt+Enter toggles and leaves no menu mode"
xdotool key alt+Return
wait_for 5 rect "0 0 1280 720" || fail "Alt+Enter: not full screen"
sleep 0.3
[ "$(field menumode)" = 0 ] || fail "Alt+Enter left the window in menu mode"
# A following key still reaches the window (in menu mode the menu loop would eat it).
xdotool key F11
wait_for 5 rect "$normal" || fail "the key after Alt+Enter did not arrive"
xdotool key alt+Return
wait_for 5 style 0x90000000 || fail "Alt+Enter (2): not full screen"
xdotool key alt+Return
wait_for 5 rect "$normal" || fail "Alt+Enter (3): not back"
[ "$(field menumode)" = 0 ] || fail "menu mode after Alt+Enter (3)"

echo "the pointer hides after 2 s in full screen"
xdotool key F11
wait_for 5 style 0x90000000 || fail "F11: not full screen"
xdotool mousemove_relative -- 7 3
moved=$(now_ms)
sleep 1
[ "$(field cursor)" = shown ] || fail "pointer hidden 1 s after a movement"
wait_for 4 cursor hidden || fail "pointer still shown 5 s after the last movement"
took=$(( $(now_ms) - moved ))
echo "  hidden after ${took} ms"
[ "$took" -ge 1900 ] || fail "pointer hidden too early (${took} ms)"
xdotool mousemove_relative -- -7 -3
wait_for 3 cursor shown || fail "pointer not shown again after a movement"
xdotool key F11
wait_for 5 rect "$normal" || fail "F11: not back"

echo "the wheel changes the saved volume"
xdotool click 5 click 5 click 5
# Saved by the first tick more than 2 s after the change.
for _ in $(seq 1 80); do
  grep -qE '"volume": *0\.85([^0-9]|$)' "$settings" 2>/dev/null && break
  sleep 0.1
done
grep -qE '"volume": *0\.85([^0-9]|$)' "$settings" 2>/dev/null ||
  fail "volume 0.85 not in $settings: $(cat "$settings" 2>/dev/null || echo missing)"

echo "closing"
wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after WM_CLOSE"
wait "$pid" || fail "exit status $?"
pid=""
grep -qE '"fullscreen": *false' "$settings" || fail "fullscreen not false in the saved settings"
echo "ok"
