#!/usr/bin/env bash
# The real tallowmere.exe names the running capture device in its title: the
# virtual card (tests/fakes/mf, configured through TM_VIRTUAL_CARD) plays a
# card whose profile in the settings file carries a user-given name; when the
# card goes away the title is "Tallowmere" again.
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

folder="tm-e2e-window-title-$$"
appdata_win="C:\\$folder"
dir="$WINEPREFIX/drive_c/$folder/Tallowmere"
work=$(mktemp -d /tmp/tm-e2e-window-title.XXXXXX)
card="$work/card.txt"
pid=""

cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || true
    sleep 1
    kill "$pid" 2>/dev/null || true
  fi
  rm -rf "$WINEPREFIX/drive_c/$folder" "$work"
  if [ -n "$own" ]; then bash "$root/tools/rig/stop.sh" "$own"; rm -rf "$own"; fi
}
trap cleanup EXIT

info() { wine "$bin/window_info.exe" 2>/dev/null | tr -d '\r'; }
field() { info | sed -n "s/^$1 //p"; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- window:" >&2; info >&2 || true
  echo "--- program output:" >&2; tail -20 "$work/log" >&2 || true
  exit 1
}
wait_for() {
  local deadline=$(( $(date +%s%N) + $1 * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    [ "$(field "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

# The example settings pin this card's link (upper case) and name its
# profile (lower-case key) "Konsole"; the pinned 1080p60 NV12 mode is offered.
mkdir -p "$dir"
cp "$root/tests/data/settings_example.json" "$dir/einstellungen.json"
link='\\?\USB#VID_1234&PID_5678#7&1f2e3d4c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global'
cat >"$card" <<EOF
device "Game Capture HD60" "$link"
type NV12 1920x1080 60/1
EOF

winexe=$(winepath -w "$exe" 2>/dev/null)
TM_VIRTUAL_CARD="$card" wine cmd /c "set LOCALAPPDATA=$appdata_win&& $winexe" >"$work/log" 2>&1 &
pid=$!
wait_for 15 visible 1 || fail "the window did not appear"

dash=$(printf '\xe2\x80\x93')
echo "the title names the running card by its profile name"
wait_for 10 title "Konsole (Game Capture HD60) $dash Tallowmere" || fail "title of the running card"

echo "the card goes: the title is Tallowmere again"
cat >"$card.new" <<EOF
device "Game Capture HD60" "$link" gone
type NV12 1920x1080 60/1
EOF
mv "$card.new" "$card"
wait_for 10 title "Tallowmere" || fail "title after the card went away"

wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after WM_CLOSE"
wait "$pid" || fail "exit status $?"
pid=""
echo "ok"
