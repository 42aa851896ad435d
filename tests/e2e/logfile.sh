#!/usr/bin/env bash
# End to end: the log file. With TALLOWMERE_PROTOKOLL in the environment
# (set, or set to the empty text) the real tallowmere.exe, showing the
# virtual card, writes one statistics line a second to
# tallowmere-protokoll.txt in the temporary-files folder, each line in the
# exact layout and beginning with the graphics adapter's name; a second
# start leaves only its own lines; without the variable no file appears.
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)

own=""
if [ -z "${TM_RIG:-}" ] || [ ! -f "$TM_RIG/env" ]; then
  own=$(mktemp -d /tmp/tm-rig.XXXXXX)
  bash "$root/tools/rig/start.sh" "$own" >/dev/null
  TM_RIG=$own
fi
. "$TM_RIG/env"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mf=n;d3dcompiler_47=n;LibMWCapture=n}"
unset TALLOWMERE_PROTOKOLL TM_FAKE_MAGEWELL

launcher="$(dirname "$exe")/env_launcher.exe"
[ -f "$launcher" ] || { echo "FAIL: no $launcher" >&2; exit 1; }
winexe=$(winepath -w "$exe")
work=$(mktemp -d /tmp/tm-e2e-logfile.XXXXXX)
# Settings of its own: closing the window writes them.
appdata="tm-e2e-logfile-$$"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || true
    sleep 1
    kill "$pid" 2>/dev/null || true
  fi
  rm -rf "${WINEPREFIX:?}/drive_c/$appdata" "$work"
  [ -n "${log:-}" ] && rm -f "$log"
  if [ -n "$own" ]; then bash "$root/tools/rig/stop.sh" "$own"; rm -rf "$own"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "${log:-}" ] && { echo "--- log file:" >&2; cat "$log" >&2; }
  [ -f "$work/err" ] && { echo "--- stderr:" >&2; tail -n 20 "$work/err" >&2; }
  exit 1
}

# The folder Wine reports for temporary files (GetTempPathW reads TMP, then TEMP).
temp_win=$(wine cmd /c 'if defined TMP (echo %TMP%) else echo %TEMP%' 2>/dev/null | tr -d '\r' | tail -n 1)
[ -n "$temp_win" ] || fail "no temporary-files folder"
log="$(winepath -u "$temp_win" 2>/dev/null)/tallowmere-protokoll.txt"
rm -f "$log"

cat >"$work/card.txt" <<EOF
device "Game Capture HD60 X" "\\\\?\\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"
  type NV12 1280x720 60/1
EOF
export TM_VIRTUAL_CARD="$work/card.txt"

# start <environment change for env_launcher>: the program with its window.
start() {
  wine "$launcher" "LOCALAPPDATA=C:\\$appdata" "$1" -- "$winexe" >"$work/out" 2>"$work/err" &
  pid=$!
}

stop() {
  wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || fail "taskkill failed"
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not close within 15 s"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
}

marker="alte Zeile vom letzten Lauf"
lines() {
  if [ -f "$log" ]; then grep -c '' "$log" || true; else echo 0; fi
}

wait_window() {
  for _ in $(seq 1 300); do
    [ -n "$(xdotool search --name '^Tallowmere' 2>/dev/null | head -n 1 || true)" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended without a window"
    sleep 0.1
  done
  fail "no window within 30 s"
}

# Waits up to $1 s until the log holds at least $2 lines of this run (the
# marker line of an earlier run gone).
wait_lines() {
  local deadline=$(( $(date +%s) + $1 ))
  while [ "$(lines)" -lt "$2" ] || grep -q "$marker" "$log"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    [ "$(date +%s)" -ge "$deadline" ] && fail "fewer than $2 lines after $1 s"
    sleep 0.1
  done
}

# Every line in the exact layout: the adapter name, then the figures; the
# same adapter on every line; LF line ends, UTF-8, no byte-order mark.
num2='[0-9]+\.[0-9]{2}'
line_re="^(.+) \| angezeigt [0-9]+\.[0-9]/s \| übersprungen [0-9]+ \| Durchläufe [1-9][0-9]* \| warten $num2 ms \| umrechnen $num2 ms \| zeichnen $num2 ms \(davon Present $num2\) \| längster $num2 ms \| Fenster [0-9]+x[0-9]+ \| HDR-Ausgabe (true|false) \| Verzögerung [0-9]+\.[0-9] ms$"
check_layout() {
  [ -s "$log" ] || fail "no log"
  [ "$(tail -c 1 "$log" | od -An -tx1 | tr -d ' ')" = 0a ] || fail "the last line does not end with a line feed"
  grep -q $'\r' "$log" && fail "CR in the log"
  [ "$(head -c 3 "$log" | od -An -tx1 | tr -d ' ')" = efbbbf ] && fail "byte-order mark"
  iconv -f UTF-8 -t UTF-8 "$log" >/dev/null 2>&1 || fail "not UTF-8"
  local l adapter=""
  while IFS= read -r l; do
    [[ $l =~ $line_re ]] || fail "line not in the layout: $l"
    [ -z "$adapter" ] && adapter=${BASH_REMATCH[1]}
    [ "${BASH_REMATCH[1]}" = "$adapter" ] || fail "adapter changed: $adapter / ${BASH_REMATCH[1]}"
  done <"$log"
  adapter_name=$adapter
}

# --- Set: about one line a second.
start TALLOWMERE_PROTOKOLL=1
wait_lines 30 1
t0=$(date +%s%N)
first=$(lines)
sleep 5
gained=$(( $(lines) - first ))
secs=$(( ($(date +%s%N) - t0) / 1000000 ))
stop
# A period lasts at least 1 s and ends on a drawn pass: at most one line a
# second, and with the card's 60 fps the passes never stop for long.
[ "$gained" -ge 3 ] && [ "$gained" -le 6 ] || fail "$gained lines in $secs ms, wanted about one a second"
check_layout
first_run=$(lines)
echo "logfile.sh: set: $first_run lines, $gained in $secs ms, adapter \"$adapter_name\""

# --- A second start, with the variable empty: logging is on, and the file
# holds only the new run's lines.
printf '%s\n' "$marker" >>"$log"
start TALLOWMERE_PROTOKOLL=
wait_lines 30 1
stop
grep -q "$marker" "$log" && fail "the second start kept the old lines"
check_layout
[ "$(lines)" -lt "$first_run" ] || fail "$(lines) lines after a shorter second run ($first_run before)"
echo "logfile.sh: empty: $(lines) lines, the old ones gone"

# --- Without the variable: no file.
rm -f "$log"
start -TALLOWMERE_PROTOKOLL
wait_window
sleep 4
kill -0 "$pid" 2>/dev/null || fail "the program ended"
stop
[ -e "$log" ] && fail "a log file without the variable"
echo "logfile.sh: without the variable no file"

echo "logfile.sh: ok"
