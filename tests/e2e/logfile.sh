#!/usr/bin/env bash
# End to end: the log file. With TALLOWMERE_PROTOKOLL in the environment
# (set, or set to the empty text) the real tallowmere.exe, showing the
# virtual card, writes one statistics line a second to
# tallowmere-protokoll.txt in the temporary-files folder, each line in the
# exact layout and beginning with the graphics adapter's name; a second
# start leaves only its own lines; without the variable no file appears.
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
unset TALLOWMERE_PROTOKOLL TM_FAKE_MAGEWELL
# Settings of its own: closing the window writes them.
tm_appdata "tm-e2e-logfile-$$"

# The folder Wine reports for temporary files (GetTempPathW reads TMP, then TEMP).
temp_win=$(wine cmd /c 'if defined TMP (echo %TMP%) else echo %TEMP%' 2>/dev/null | tr -d '\r' | tail -n 1)
[ -n "$temp_win" ] || tm_fail "no temporary-files folder"
log="$(winepath -u "$temp_win" 2>/dev/null)/tallowmere-protokoll.txt"
rm -f "$log"
tm_on_exit "rm -f $(printf %q "$log")"
tm_fail_more() { [ -f "$log" ] && { echo "--- log file:"; cat "$log"; }; }

cat >"$work/card.txt" <<EOF
device "Game Capture HD60 X" "\\\\?\\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"
  type NV12 1280x720 60/1
EOF
export TM_VIRTUAL_CARD="$work/card.txt"

marker="alte Zeile vom letzten Lauf"
lines() {
  if [ -f "$log" ]; then grep -c '' "$log" || true; else echo 0; fi
}

# At least $1 lines of this run in the log (the marker line of an earlier run
# gone), while the program runs.
has_lines() {
  kill -0 "$app_pid" 2>/dev/null || tm_fail "the program ended"
  [ "$(lines)" -ge "$1" ] && ! grep -q "$marker" "$log"
}
# wait_lines SECONDS COUNT
wait_lines() { tm_until "$1" has_lines "$2" || tm_fail "fewer than $2 lines after $1 s"; }

# Every line in the exact layout: the adapter name, then the figures; the
# same adapter on every line; LF line ends, UTF-8, no byte-order mark.
num2='[0-9]+\.[0-9]{2}'
line_re="^(.+) \| angezeigt [0-9]+\.[0-9]/s \| übersprungen [0-9]+ \| Durchläufe [1-9][0-9]* \| warten $num2 ms \| umrechnen $num2 ms \| zeichnen $num2 ms \(davon Present $num2\) \| längster $num2 ms \| Fenster [0-9]+x[0-9]+ \| HDR-Ausgabe (true|false) \| Verzögerung [0-9]+\.[0-9] ms$"
check_layout() {
  [ -s "$log" ] || tm_fail "no log"
  [ "$(tail -c 1 "$log" | od -An -tx1 | tr -d ' ')" = 0a ] || tm_fail "the last line does not end with a line feed"
  grep -q $'\r' "$log" && tm_fail "CR in the log"
  [ "$(head -c 3 "$log" | od -An -tx1 | tr -d ' ')" = efbbbf ] && tm_fail "byte-order mark"
  iconv -f UTF-8 -t UTF-8 "$log" >/dev/null 2>&1 || tm_fail "not UTF-8"
  local l adapter=""
  while IFS= read -r l; do
    [[ $l =~ $line_re ]] || tm_fail "line not in the layout: $l"
    [ -z "$adapter" ] && adapter=${BASH_REMATCH[1]}
    [ "${BASH_REMATCH[1]}" = "$adapter" ] || tm_fail "adapter changed: $adapter / ${BASH_REMATCH[1]}"
  done <"$log"
  adapter_name=$adapter
}

# --- Set: about one line a second.
tm_start TALLOWMERE_PROTOKOLL=1 --
wait_lines 30 1
t0=$(tm_now_ms)
first=$(lines)
sleep 5
gained=$(( $(lines) - first ))
secs=$(( $(tm_now_ms) - t0 ))
tm_close
# A period lasts at least 1 s and ends on a drawn pass: at most one line a
# second, and with the card's 60 fps the passes never stop for long.
[ "$gained" -ge 3 ] && [ "$gained" -le 6 ] || tm_fail "$gained lines in $secs ms, wanted about one a second"
check_layout
first_run=$(lines)
echo "logfile.sh: set: $first_run lines, $gained in $secs ms, adapter \"$adapter_name\""

# --- A second start, with the variable empty: logging is on, and the file
# holds only the new run's lines.
printf '%s\n' "$marker" >>"$log"
tm_start TALLOWMERE_PROTOKOLL= --
wait_lines 30 1
tm_close
grep -q "$marker" "$log" && tm_fail "the second start kept the old lines"
check_layout
[ "$(lines)" -lt "$first_run" ] || tm_fail "$(lines) lines after a shorter second run ($first_run before)"
echo "logfile.sh: empty: $(lines) lines, the old ones gone"

# --- Without the variable: no file.
rm -f "$log"
tm_start -TALLOWMERE_PROTOKOLL --
sleep 4
kill -0 "$app_pid" 2>/dev/null || tm_fail "the program ended"
tm_close
[ -e "$log" ] && tm_fail "a log file without the variable"
echo "logfile.sh: without the variable no file"

echo "logfile.sh: ok"
