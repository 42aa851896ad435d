#!/usr/bin/env bash
# End to end: the real program with the virtual capture card shows the moving
# test picture. Xvfb screenshots are checked for the eight bars where the
# aspect rectangle puts them and black bars around it; two screenshots a
# moment apart differ in the moving rows only; after a resize of the window
# the picture is drawn again at the new size (the window gets WM_SIZE as from
# a user's drag); the log file switched on by
# TALLOWMERE_PROTOKOLL gets statistics lines; WM_CLOSE ends the program with 0.
# Usage: render_picture.sh <tallowmere.exe> <build-dir>   (inside the rig env,
# or starts a private rig of its own)
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
here=$(cd "$(dirname "$0")" && pwd)
tm_rig
[ -f "$bin/mf.dll" ] || tm_fail "no virtual card (mf.dll) in $bin"
[ -f "$bin/d3dcompiler_47.dll" ] || tm_fail "no shader compiler stand-in in $bin"
tm_prefix

FW=640 FH=360
cat >"$work/card.txt" <<EOF
device "Virtual HD60" "\\\\?\\usb#vid_0fd9&pid_0082#e2e&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"
  type NV12 ${FW}x${FH} 60/1 matrix=bt709   # below 720 rows the default would be BT.601
EOF
export TM_VIRTUAL_CARD="$work/card.txt"
export TALLOWMERE_PROTOKOLL=1

shot() { import -window root "$work/$1.png"; }
check_bars() { python3 "$here/picture_check.py" bars "$work/$1.png" "$X" "$Y" "$W" "$H" "$FW" "$FH"; }

tm_start

# Frames are shown once a log line counts shown pictures.
shown=""
for _ in $(seq 1 200); do
  if [ -f "$log_file" ] && grep -q 'angezeigt [1-9]' "$log_file"; then shown=1; break; fi
  sleep 0.1
done
[ -n "$shown" ] || tm_fail "no pictures shown within 20 s (log: $(cat "$log_file" 2>/dev/null))"

tm_client
echo "client ${W}x${H} at ${X},${Y}"
shot a
sleep 0.3
shot b
check_bars a || tm_fail "test bars not where expected (screenshot a)"
python3 "$here/picture_check.py" moved "$work/a.png" "$work/b.png" "$X" "$Y" "$W" "$H" "$FW" "$FH" \
  || tm_fail "the picture does not move"

# A resize keeps drawing: bars at the new rectangle, the picture still moving.
# (window_size.exe: an outside X resize does not reach Wine's unmanaged
# windows, see tests/fakes/window_size.)
old="${W}x${H}"
wine "$bin/window_size.exe" 900 420 >/dev/null 2>&1 || tm_fail "window_size.exe failed"
resized() { tm_client; [ "${W}x${H}" != "$old" ]; }
tm_until 5 resized || tm_fail "the window did not change its size"
echo "resized client ${W}x${H} at ${X},${Y}"
sleep 0.5
shot c
sleep 0.3
shot d
check_bars c || tm_fail "test bars not where expected after the resize"
python3 "$here/picture_check.py" moved "$work/c.png" "$work/d.png" "$X" "$Y" "$W" "$H" "$FW" "$FH" \
  || tm_fail "the picture stopped after the resize"
sleep 1.2
grep -q "| Fenster ${W}x${H} |" "$log_file" || tm_fail "the log does not show the new size: $(tail -n 2 "$log_file")"

tm_close

line='^.* \| angezeigt [0-9]+\.[0-9]/s \| übersprungen [0-9]+ \| Durchläufe [0-9]+ \| warten [0-9.]+ ms \| umrechnen [0-9.]+ ms \| zeichnen [0-9.]+ ms \(davon Present [0-9.]+\) \| längster [0-9.]+ ms \| Fenster [0-9]+x[0-9]+ \| HDR-Ausgabe false \| Verzögerung [0-9]+\.[0-9] ms$'
bad=$(grep -cvE "$line" "$log_file" || true)
[ "$bad" -eq 0 ] || tm_fail "log lines of another form: $(grep -vE "$line" "$log_file" | head -n 2)"
grep -q 'Shader:' "$app_err" && tm_fail "shader errors: $(grep 'Shader:' "$app_err")"
echo "render_picture: ok ($(wc -l <"$log_file") log lines)"
