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
exe=$1
build=$2
bin=$(dirname "$exe")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

own_rig=""
if [ -n "${TM_RIG:-}" ] && [ -f "$TM_RIG/env" ]; then
  . "$TM_RIG/env"
else
  own_rig=$(mktemp -d /tmp/tm-rig.XXXXXX)
  bash "$root/tools/rig/start.sh" "$own_rig" >/dev/null
  . "$own_rig/env"
fi

work=$(mktemp -d /tmp/tm-e2e-picture.XXXXXX)
prefix="$work/prefix"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  [ -n "$own_rig" ] && { bash "$root/tools/rig/stop.sh" "$own_rig"; rm -rf "$own_rig"; }
  if [ -n "${TM_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "render_picture.sh: $*" >&2; exit 1; }

[ -f "$bin/mf.dll" ] || fail "no virtual card (mf.dll) in $bin"
[ -f "$bin/d3dcompiler_47.dll" ] || fail "no shader compiler stand-in in $bin"
bash "$root/tools/rig/new-prefix.sh" "$prefix" >/dev/null
export WINEPREFIX="$prefix"
export WINEDLLOVERRIDES="mf=n;d3dcompiler_47=n;LibMWCapture=n"

FW=640 FH=360
cat >"$work/card.txt" <<EOF
device "Virtual HD60" "\\\\?\\usb#vid_0fd9&pid_0082#e2e&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"
  type NV12 ${FW}x${FH} 60/1 matrix=bt709   # below 720 rows the default would be BT.601
EOF
export TM_VIRTUAL_CARD="$work/card.txt"
export TALLOWMERE_PROTOKOLL=1

user=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
log_file=$(find "$prefix/drive_c/users/$user" -maxdepth 3 -type d -iname temp | head -n 1)/tallowmere-protokoll.txt

info() { wine "$bin/window_info.exe" 2>/dev/null | tr -d '\r'; }
# Sets CX CY CW CH from window_info: client origin on the screen and size.
# Without a window manager Wine draws the frame itself, symmetric at the
# sides and the bottom, with the caption on top.
geometry() {
  local i l t r b
  i=$(info)
  read -r l t r b < <(echo "$i" | sed -n 's/^rect //p')
  read -r CW CH < <(echo "$i" | sed -n 's/^client //p')
  local border=$(( (r - l - CW) / 2 ))
  CX=$(( l + border ))
  CY=$(( b - border - CH ))
}
shot() { import -window root "$work/$1.png"; }
check_bars() { python3 "$here/picture_check.py" bars "$work/$1.png" "$CX" "$CY" "$CW" "$CH" "$FW" "$FH"; }

wine "$exe" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!

window=""
for _ in $(seq 1 150); do
  window=$(xdotool search --name '^Tallowmere' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before showing its window: $(cat "$work/stderr")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled Tallowmere within 15 s"

# Frames are shown once a log line counts shown pictures.
shown=""
for _ in $(seq 1 200); do
  if [ -f "$log_file" ] && grep -q 'angezeigt [1-9]' "$log_file"; then shown=1; break; fi
  sleep 0.1
done
[ -n "$shown" ] || fail "no pictures shown within 20 s (log: $(cat "$log_file" 2>/dev/null)) $(cat "$work/stderr")"

geometry
echo "client ${CW}x${CH} at ${CX},${CY}"
shot a
sleep 0.3
shot b
check_bars a || fail "test bars not where expected (screenshot a)"
python3 "$here/picture_check.py" moved "$work/a.png" "$work/b.png" "$CX" "$CY" "$CW" "$CH" "$FW" "$FH" \
  || fail "the picture does not move"

# A resize keeps drawing: bars at the new rectangle, the picture still moving.
# (window_size.exe: an outside X resize does not reach Wine's unmanaged
# windows, see tests/fakes/window_size.)
old="${CW}x${CH}"
wine "$bin/window_size.exe" 900 420 >/dev/null 2>&1 || fail "window_size.exe failed"
for _ in $(seq 1 50); do
  geometry
  [ "${CW}x${CH}" != "$old" ] && break
  sleep 0.1
done
[ "${CW}x${CH}" != "$old" ] || fail "the window did not change its size"
echo "resized client ${CW}x${CH} at ${CX},${CY}"
sleep 0.5
shot c
sleep 0.3
shot d
check_bars c || fail "test bars not where expected after the resize"
python3 "$here/picture_check.py" moved "$work/c.png" "$work/d.png" "$CX" "$CY" "$CW" "$CH" "$FW" "$FH" \
  || fail "the picture stopped after the resize"
sleep 1.2
grep -q "| Fenster ${CW}x${CH} |" "$log_file" || fail "the log does not show the new size: $(tail -n 2 "$log_file")"

wine cmd /c taskkill /im tallowmere.exe >/dev/null 2>&1 || fail "taskkill failed"
for _ in $(seq 1 150); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end within 15 s of WM_CLOSE"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$work/stderr")"

line='^.* \| angezeigt [0-9]+\.[0-9]/s \| übersprungen [0-9]+ \| Durchläufe [0-9]+ \| warten [0-9.]+ ms \| umrechnen [0-9.]+ ms \| zeichnen [0-9.]+ ms \(davon Present [0-9.]+\) \| längster [0-9.]+ ms \| Fenster [0-9]+x[0-9]+ \| HDR-Ausgabe false \| Verzögerung [0-9]+\.[0-9] ms$'
bad=$(grep -cvE "$line" "$log_file" || true)
[ "$bad" -eq 0 ] || fail "log lines of another form: $(grep -vE "$line" "$log_file" | head -n 2)"
grep -q 'Shader:' "$work/stderr" && fail "shader errors: $(grep 'Shader:' "$work/stderr")"
echo "render_picture: ok ($(wc -l <"$log_file") log lines)"
