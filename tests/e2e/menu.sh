#!/usr/bin/env bash
# The context menu of the real tallowmere.exe under Wine + Xvfb with the
# virtual card (tests/fakes/mf) and the rig's PulseAudio: a right click opens
# the menu (the window's thread is in popup-menu mode), keys choose items,
# and the choice reaches the title and the saved settings file: 16:9 and
# back to automatic (which removes the profile again), the limited range, a
# video device, a sound output, the screenshot folder (created and shown by
# Wine's explorer), and "Beenden", which ends the program.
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

work=$(mktemp -d /tmp/tm-e2e-menu.XXXXXX)
prefix="$work/prefix"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || true
    sleep 1
    kill "$pid" 2>/dev/null || true
  fi
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
  if [ -n "$own" ]; then bash "$root/tools/rig/stop.sh" "$own"; rm -rf "$own"; fi
}
trap cleanup EXIT

# A prefix of its own: its own settings folder and Pictures.
bash "$root/tools/rig/new-prefix.sh" "$prefix" >/dev/null
export WINEPREFIX="$prefix"
user=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
settings="$prefix/drive_c/users/$user/AppData/Local/Tallowmere/einstellungen.json"
# Pictures is a link to the Unix home in a fresh prefix; a real folder here,
# so that "open the screenshot folder" creates nothing outside the prefix.
pictures="$prefix/drive_c/users/$user/Pictures"
[ -L "$pictures" ] && rm -f "$pictures"
mkdir -p "$pictures"

# Two cards: the automatic choice (the better name score) and a second one.
link1='\\?\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global'
link2='\\?\usb#vid_534d&pid_2109&mi_00#8&1&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global'
cat >"$work/card.txt" <<EOF
device "Game Capture HD60 X" "$link1"
  type NV12 1280x720 30/1
device "USB Video" "$link2"
  type YUY2 640x480 30/1
EOF
export TM_VIRTUAL_CARD="$work/card.txt"

log="$work/log"
fail() {
  echo "FAIL: $*" >&2
  echo "--- window:" >&2; info >&2 || true
  echo "--- settings:" >&2; cat "$settings" >&2 2>/dev/null || echo "(none)" >&2
  echo "--- program output:" >&2; tail -20 "$log" >&2 || true
  exit 1
}
info() { wine "$bin/window_info.exe" 2>/dev/null | tr -d '\r'; }
field() { info | sed -n "s/^$1 //p"; }
# wait_for SECONDS FIELD VALUE
wait_for() {
  local deadline=$(( $(date +%s%N) + $1 * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    [ "$(field "$2")" = "$3" ] && return 0
    sleep 0.05
  done
  return 1
}
# saved PYTHON-EXPRESSION: the expression over the parsed settings file `s`,
# printed; empty while the file is missing or half-written.
saved() {
  python3 - "$settings" "$1" <<'PY' 2>/dev/null || true
import json, sys
try:
    s = json.load(open(sys.argv[1], encoding="utf-8"))
except Exception:
    sys.exit(0)
print(eval(sys.argv[2]))
PY
}
# wait_saved SECONDS EXPRESSION VALUE: a save comes 2 to 2.25 s after a change.
wait_saved() {
  local deadline=$(( $(date +%s%N) + $1 * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    [ "$(saved "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

# menu KEYS...: right click in the window, wait for the menu, then the keys.
menu() {
  xdotool mousemove "$cx" "$cy" click 3
  wait_for 5 menumode 1 || fail "the right click opened no menu"
  # The menu's X window takes the keys; give it a moment to map.
  sleep 0.2
  xdotool key --delay 60 "$@"
  # Closed: no longer in menu mode, or (after "Beenden") no window at all.
  local deadline=$(( $(date +%s%N) + 5000000000 ))
  while [ "$(field menumode)" = 1 ]; do
    [ "$(date +%s%N)" -lt "$deadline" ] || fail "the menu is still open after: $*"
    sleep 0.05
  done
}

winexe=$(winepath -w "$exe" 2>/dev/null)
# start: the program in German, its window shown and under the pointer.
start() {
  wine "$winexe" --lang de >"$log" 2>&1 &
  pid=$!
  wait_for 15 visible 1 || fail "the window did not appear"
  read -r left top right bottom <<<"$(field rect)"
  cx=$(( (left + right) / 2 )); cy=$(( (top + bottom) / 2 ))
  xdotool mousemove $((cx - 10)) $((cy - 10)) mousemove "$cx" "$cy"
  wait_for 5 foreground 1 || fail "the window did not get the focus"
}

start
wait_for 10 title "Game Capture HD60 X – Tallowmere" || fail "the first card is not running"

# Top level, in German, counting only what the arrow keys stop at (not the
# separators): 1 Vollbild, 2 Immer im Vordergrund, 3 Ohne Fensterrahmen,
# 4 Ton, 5 Lautstärke, 6 Tonquelle, 7 Tonausgabe, 8 Videoquelle, 9 Format,
# 10 Bild, 11 Fenstergröße, ... last: Beenden.

echo "[$SECONDS s] Bild > Seitenverhältnis > 16:9"
# Bild: Weich, Scharfe Pixel, Seitenverhältnis >; in it Automatisch, 16:9.
menu Down Down Down Down Down Down Down Down Down Down Right Down Down Right Down Return
wait_saved 6 "s['devices'][r'$link1']['aspect']" wide ||
  fail "aspect 16:9 not saved"
[ "$(saved "list(s['devices'].keys()) == [r'$link1']")" = True ] || fail "the profile is not under the card's key"

echo "[$SECONDS s] Bild > Seitenverhältnis > Automatisch removes the profile"
menu Down Down Down Down Down Down Down Down Down Down Right Down Down Right Return
wait_saved 6 "len(s['devices'])" 0 || fail "the profile was not removed"
grep -q '"devices": {}' "$settings" || fail "devices not written as {}"

echo "[$SECONDS s] Bild > Farben > Begrenzter Bereich"
# Farben: Automatisch (BT.709), BT.601, BT.709, BT.2020, Automatisch (16–235), Begrenzter Bereich.
menu Down Down Down Down Down Down Down Down Down Down Right Down Down Down Right Down Down Down Down Down Return
wait_saved 6 "s['devices'][r'$link1']['range']" limited || fail "limited range not saved"

echo "[$SECONDS s] Tonausgabe > the first listed output"
menu Down Down Down Down Down Down Down Right Down Return
wait_saved 6 "s['audio_output'] is not None" True || fail "no sound output saved"
output=$(saved "s['audio_output']")
echo "  audio_output $output"

echo "[$SECONDS s] Videoquelle > the second card"
menu Down Down Down Down Down Down Down Down Right Down Down Return
wait_saved 6 "s['device']" "$link2" || fail "the second card was not pinned"
wait_for 10 title "USB Video – Tallowmere" || fail "the second card is not running"
# The first card's profile stays; the output is unchanged.
[ "$(saved "s['devices'][r'$link1']['range']")" = limited ] || fail "the first card's profile changed"
[ "$(saved "s['audio_output']")" = "$output" ] || fail "the sound output changed"

echo "[$SECONDS s] Beenden"
menu Up Return
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after Beenden"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(saved "s['device']")" = "$link2" ] || fail "the settings file lost the device at the close"

# The folder opens in a window of Wine's explorer, another process that takes
# the activation and covers part of the main window; so this comes last, in
# a second run, which taskkill ends (the prefix's wineserver takes the
# explorer with it at the cleanup).
start
wait_for 10 title "USB Video – Tallowmere" || fail "the pinned card is not running after the restart"
echo "[$SECONDS s] Ordner mit Bildschirmfotos öffnen"
# 11 Fenstergröße, 12 Bildschirmfoto, 13 the folder.
menu Down Down Down Down Down Down Down Down Down Down Down Down Down Return
for _ in $(seq 1 50); do [ -d "$pictures/Tallowmere" ] && break; sleep 0.1; done
[ -d "$pictures/Tallowmere" ] || fail "the screenshot folder was not created"
shown=""
for _ in $(seq 1 50); do
  shown=$(xdotool search --name '^Tallowmere$' 2>/dev/null | head -n 1 || true)
  [ -n "$shown" ] && break
  sleep 0.1
done
[ -n "$shown" ] || fail "no window shows the screenshot folder"
kill -0 "$pid" 2>/dev/null || fail "the program ended after opening the folder"
wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after WM_CLOSE"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after the second run"
echo "[$SECONDS s] ok"
