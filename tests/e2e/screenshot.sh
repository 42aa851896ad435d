#!/usr/bin/env bash
# End to end: screenshots of the real tallowmere.exe under Wine + Xvfb with
# the virtual card (tests/fakes/mf), in a fresh
# prefix whose Pictures is a real folder (a new prefix links it to $HOME).
#   1. S before the first frame: the failure toast, no folder, no file.
#   2. NV12 1366 x 200 bars: S writes one PNG of exactly that size whose bar
#      centres match, the success toast shows (wider than the failure one),
#      and a second process (clipdump.exe) reads the same picture from the
#      clipboard as a bottom-up CF_DIB with 4100-byte rows.
#   3. A P010 PQ source (1280 x 180): an 8-bit PNG of its size, the bars
#      tone-mapped as the CPU reference says (Wine 10, the shipped shader) or
#      their hues kept (Wine 8, the stand-in that cannot tone-map).
#   4. The folder deleted: S makes it again.
#   5. Ten S presses in quick succession, each served: ten more files, all
#      distinct PNGs (those of one second numbered).
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
here=$(cd "$(dirname "$0")" && pwd)
tm_rig
tm_prefix
started=$(tm_now_ms)
now_ms() { tm_now_ms; }
shots=$pictures
tm_fail_more() { echo "--- files:"; ls -la "$shots" 2>/dev/null; }
# No start hint (it would share the toast band), and a small window: under
# llvmpipe on a loaded machine Present of the default 896 x 504 back buffer
# took 50-90 ms, enough to serve two S presses 95 ms apart in one pass.
mkdir -p "$(dirname "$settings")"
echo '{"hint_shown": 5, "window": [100, 100, 480, 300]}' >"$settings"

count_files() { find "$shots" -maxdepth 1 -type f -name '*.png' 2>/dev/null | wc -l; }

# ink X0 Y0 X1 Y1 -> "count minx maxx": light neutral (text) pixels in that
# part of the client area, with the horizontal extent of the text.
ink() {
  import -window root -crop "$(( $3 - $1 ))x$(( $4 - $2 ))+$(( X + $1 ))+$(( Y + $2 ))" -depth 8 ppm:- 2>/dev/null |
    python3 -c '
import sys
d = sys.stdin.buffer.read()
f, p = [], 0
while len(f) < 4:
    while d[p:p+1].isspace(): p += 1
    s = p
    while not d[p:p+1].isspace(): p += 1
    f.append(d[s:p])
p += 1
w, h = int(f[1]), int(f[2])
n, lo_x, hi_x = 0, 1 << 30, -1
for y in range(h):
    row = d[p + y * w * 3:p + (y + 1) * w * 3]
    for x in range(w):
        r, g, b = row[3 * x:3 * x + 3]
        if min(r, g, b) > 170 and max(r, g, b) - min(r, g, b) < 40:
            n += 1; lo_x = min(lo_x, x); hi_x = max(hi_x, x)
print(n, lo_x, hi_x)'
}
# The toast's band: the lowest quarter (the wide test pictures leave it black).
toast_ink() { ink 0 $(( 3 * H / 4 )) "$W" "$H"; }

# wait_toast SECONDS: until text shows in the toast band; sets toast_width.
toast_width=0
wait_toast() {
  local deadline=$(( $(now_ms) + $1 * 1000 )) n lo hi
  while [ "$(now_ms)" -lt "$deadline" ]; do
    read -r n lo hi <<<"$(toast_ink)"
    if [ "$n" -gt 0 ]; then toast_width=$(( hi - lo + 1 )); return 0; fi
    sleep 0.05
  done
  return 1
}
wait_toast_gone() {
  local deadline=$(( $(now_ms) + $1 * 1000 )) n
  while [ "$(now_ms)" -lt "$deadline" ]; do
    read -r n _ <<<"$(toast_ink)"
    [ "$n" -eq 0 ] && return 0
    sleep 0.1
  done
  return 1
}
# wait_files SECONDS N: until the folder holds N PNG files.
wait_files() {
  local deadline=$(( $(now_ms) + $1 * 1000 ))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    [ "$(count_files)" -ge "$2" ] && return 0
    sleep 0.05
  done
  return 1
}
# wait_title SECONDS TEXT: until the title contains TEXT.
wait_title() {
  local deadline=$(( $(now_ms) + $1 * 1000 ))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    case "$(tm_field title)" in *"$2"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}
# wait_picture SECONDS: until the middle of the client area is not black.
wait_picture() {
  local deadline=$(( $(now_ms) + $1 * 1000 )) lit
  while [ "$(now_ms)" -lt "$deadline" ]; do
    lit=$(import -window root -crop "40x8+$(( X + W / 2 - 20 ))+$(( Y + H / 2 - 4 ))" miff:- 2>/dev/null |
          convert - -colorspace gray -threshold 20% -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0)
    [ "${lit:-0}" -gt 0 ] && return 0
    sleep 0.1
  done
  return 1
}
newest() { ls -t "$shots"/*.png | head -n 1; }
# Replaces the card file in one step (the card may read it at any time).
set_card() { cat >"$card.new"; mv "$card.new" "$card"; }

card="$work/card.txt"
: >"$card"  # no devices yet
export TM_VIRTUAL_CARD="$card"
tm_start --lang de
tm_client
echo "client ${W}x${H} at $X,$Y"
tm_focus
[ "$(toast_ink | cut -d' ' -f1)" -eq 0 ] || tm_fail "text in the toast band before any toast"

echo "1. S before the first frame"
xdotool key s
wait_toast 3 || tm_fail "no toast after S without a frame"
fail_width=$toast_width
echo "  failure toast: text $fail_width px wide"
sleep 0.3
[ ! -e "$shots" ] || tm_fail "the folder was made without a picture"

echo "2. NV12 1366 x 200"
set_card <<'CARD'
device "Cam Link 4K" "\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  type NV12 1366x200 30/1 matrix=bt709 range=limited
CARD
wait_title 15 "Cam Link 4K" || tm_fail "the card did not start (title $(tm_field title))"
wait_picture 10 || tm_fail "no picture in the window"
wait_toast_gone 4 || tm_fail "the failure toast did not go"
xdotool key s
wait_files 5 1 || tm_fail "S wrote no file"
png=$(newest)
echo "  $(basename "$png")"
[[ "$(basename "$png")" =~ ^Tallowmere\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}-[0-9]{2}-[0-9]{2}\.png$ ]] ||
  tm_fail "file name $(basename "$png")"
wait_toast 3 || tm_fail "no toast after the screenshot"
echo "  success toast: text $toast_width px wide"
# "Bildschirmfoto gespeichert und kopiert" is 38 characters to the 25 of
# "Bildschirmfoto ging nicht".
[ "$toast_width" -gt $(( fail_width * 5 / 4 )) ] ||
  tm_fail "the toast is not the success text ($toast_width px against $fail_width px for the failure)"
python3 "$here/screenshot_check.py" bars "$png" 1366 200 | sed 's/^/  /'
python3 "$here/screenshot_check.py" bars "$png" 1366 200 >/dev/null || tm_fail "the PNG does not show the bars"
wine "$bin/clipdump.exe" "$(winepath -w "$work/clip.dib")" >/dev/null 2>&1 || tm_fail "no CF_DIB on the clipboard ($?)"
python3 "$here/screenshot_check.py" dib "$work/clip.dib" "$png" 1366 200 | sed 's/^/  /'
python3 "$here/screenshot_check.py" dib "$work/clip.dib" "$png" 1366 200 >/dev/null ||
  tm_fail "the clipboard does not hold the picture"

echo "3. P010 PQ 1280 x 180"
set_card <<'CARD'
device "HDR Karte" "\\?\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  type P010 1280x180 10/1 transfer=pq matrix=bt2020 primaries=bt2020 range=limited
CARD
wait_title 15 "HDR Karte" || tm_fail "the HDR card did not start (title $(tm_field title))"
wait_picture 10 || tm_fail "no HDR picture in the window"
before=$(count_files)
# The size tells the HDR picture from a leftover one; ask again until it comes.
hdr_png=""
for _ in 1 2 3 4 5; do
  xdotool key s
  wait_files 5 $(( before + 1 )) || tm_fail "S wrote no file for the HDR source"
  before=$(count_files)
  candidate=$(newest)
  if [ "$(identify -format '%w %h' "$candidate")" = "1280 180" ]; then hdr_png=$candidate; break; fi
  sleep 0.3
done
[ -n "$hdr_png" ] || tm_fail "no screenshot of the HDR source's size"
# Wine 8's stand-in compiler converts without tone mapping: only the hues
# are its to keep. Under Wine 10 the shipped shader draws, and the picture is
# the CPU reference's to the code value.
case ${TM_WINE:?} in
  8) hdr_check=(hdr "$hdr_png" 1280 180) ;;
  10) hdr_check=(reference "$hdr_png" 1280 180 p010-pq-bt2020-limited) ;;
  *) tm_fail "no HDR expectation for Wine $TM_WINE" ;;
esac
python3 "$here/screenshot_check.py" "${hdr_check[@]}" | sed 's/^/  /' || true
python3 "$here/screenshot_check.py" "${hdr_check[@]}" >/dev/null || tm_fail "the HDR screenshot is not what it should be"

echo "4. the folder deleted"
rm -rf "$shots"
xdotool key s
wait_files 5 1 || tm_fail "the folder was not made again"
echo "  $(basename "$(newest)") in a new folder"

echo "5. ten S presses, each as soon as the last file is there"
# Two requests that the render thread has not yet taken give one screenshot
# (by design), so presses a fixed time apart count the machine's load, not
# the program: each press waits for the file before it. Every press must
# add a file; one that shares a second with the one before needs a name of
# its own, or it would overwrite it and the count would stay.
pressed=$(now_ms)
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool key s
  wait_files 5 $(( i + 1 )) || tm_fail "press $i gave no file of its own ($(( $(count_files) - 1 )) files after $i presses)"
done
took=$(( $(now_ms) - pressed ))
sleep 0.5
[ "$(count_files)" -eq 11 ] || tm_fail "$(count_files) files, want 11"
shared=$(ls "$shots" | sed 's/\( ([0-9]*)\)\?\.png$//' | sort | uniq -d | wc -l)
echo "  ten files in $took ms; $(ls "$shots" | grep -c ' ([0-9]*)\.png$' || true) numbered for a second taken before ($shared seconds shared)"
for f in "$shots"/*.png; do
  [ "$(identify -format '%w %h %z' "$f" 2>/dev/null)" = "1280 180 8" ] || tm_fail "$(basename "$f") is not a whole screenshot"
done
ls "$shots" | sed 's/^/  /'

tm_close
echo "ok in $(( $(now_ms) - started )) ms"
