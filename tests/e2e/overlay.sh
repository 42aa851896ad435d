#!/usr/bin/env bash
# End to end: the overlay texts of the real tallowmere.exe under Wine + Xvfb,
# checked on screenshots of the Xvfb screen.
#   1. No card, German, first start: "Keine Capture-Karte gefunden." centred
#      in the large font, the start hint at the bottom; I shows the info
#      panel top left.
#   2. No card, --lang en, hint_shown 5: the centre text differs from the
#      German one, no hint; the wheel's volume toast shows at the bottom and
#      is gone about 1.8 s later.
#   3. A busy virtual card, hint_shown 4: the three-line busy message, and
#      the hint (the fifth start still shows it).
#   4. A Magewell card without input signal that keeps delivering frames: the
#      no-signal text at the bottom, no state message over the picture.
# Every run is in one fresh prefix of its own (its own settings file).
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
tm_prefix
started=$(tm_now_ms)
now_ms() { tm_now_ms; }

# X Y W H: the client area on the screen (tm_client).
locate_client() { tm_client; }

# shot NAME: the client area as NAME.png and a binary PPM NAME.ppm.
shot() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${W}x${H}+${X}+${Y}" +repage "$work/$1.png"
  convert "$work/$1.png" "$work/$1.ppm"
}

# region NAME X0 Y0 X1 Y1 -> "count minx miny maxx maxy dark_ring bright_min lit"
#   count/min/max: light, neutral (text) pixels in the region (client
#   coordinates, end exclusive); dark_ring: pixels brighter than 40 from 3
#   to 8 px around the light pixels' box (past the glyphs' antialiasing);
#   bright_min: the smallest of the pixels' brightest channels over the
#   whole region; lit: pixels of the region that are not black (> 24).
region() {
  python3 - "$work/$1.ppm" "$2" "$3" "$4" "$5" <<'EOF'
import sys
path, x0, y0, x1, y1 = sys.argv[1], *map(int, sys.argv[2:])
data = open(path, 'rb').read()
# P6 header: magic, width, height, maxval, single whitespace.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos+1].isspace(): pos += 1
    start = pos
    while not data[pos:pos+1].isspace(): pos += 1
    fields.append(data[start:pos])
pos += 1
w, h = int(fields[1]), int(fields[2])
px = data[pos:]
def at(x, y):
    i = (y * w + x) * 3
    return px[i], px[i+1], px[i+2]
x1, y1 = min(x1, w), min(y1, h)
n, minx, miny, maxx, maxy, bright_min, lit = 0, 1 << 30, 1 << 30, -1, -1, 255, 0
for y in range(y0, y1):
    for x in range(x0, x1):
        r, g, b = at(x, y)
        hi, lo = max(r, g, b), min(r, g, b)
        bright_min = min(bright_min, hi)
        if hi > 24: lit += 1
        if lo > 170 and hi - lo < 40:
            n += 1
            minx, miny, maxx, maxy = min(minx, x), min(miny, y), max(maxx, x), max(maxy, y)
ring = 0
if n:
    for y in range(max(miny - 8, y0), min(maxy + 9, y1)):
        for x in range(max(minx - 8, x0), min(maxx + 9, x1)):
            if minx - 3 <= x <= maxx + 3 and miny - 3 <= y <= maxy + 3: continue
            if max(at(x, y)) > 40: ring += 1
print(n, minx, miny, maxx, maxy, ring, bright_min, lit)
EOF
}

# lit X0 Y0 X1 Y1 [PERCENT]: pixels of that part of the screen's client
# area brighter than PERCENT (default 10 %, i.e. not black), straight from
# ImageMagick: fast enough to time the toast in steps of ~0.1 s.
lit() {
  import -window root -crop "$(( $3 - $1 ))x$(( $4 - $2 ))+$(( X + $1 ))+$(( Y + $2 ))" miff:- |
    convert - -colorspace gray -threshold "${5:-10}%" -format '%[fx:round(mean*w*h)]' info:
}

# Regions of the client area: the panel's corner, the middle band, the bottom band.
top_left() { region "$1" 0 0 $(( W / 2 )) $(( H / 4 )); }
middle() { region "$1" 0 $(( H / 4 )) "$W" $(( 3 * H / 4 )); }
bottom() { region "$1" 0 $(( 3 * H / 4 )) "$W" "$H"; }
count_of() { set -- $1; echo "$1"; }

# wait_text SECONDS NAME REGION: screenshots until REGION shows text.
wait_text() {
  local deadline=$(( $(now_ms) + $1 * 1000 ))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    shot "$2"
    [ "$(count_of "$($3 "$2")")" -gt 0 ] && return 0
    sleep 0.1
  done
  return 1
}

# start_program [ENV=VALUE...] -- ARGS...
start_program() {
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  local e
  for e in ${envs[@]+"${envs[@]}"}; do export "$e"; done
  tm_start "$@"
  for e in ${envs[@]+"${envs[@]}"}; do unset "${e%%=*}"; done
  locate_client
}

stop_program() { tm_close; }

set_hint_shown() {
  [ -f "$settings" ] || tm_fail "no settings file"
  sed -i -E "s/\"hint_shown\": *[0-9]+/\"hint_shown\": $1/" "$settings"
  grep -q "\"hint_shown\": $1" "$settings" || tm_fail "could not set hint_shown"
}

focus_window() { tm_focus; }

# check_centred WHAT "count minx miny maxx maxy ...": the text's box is centred.
check_centred() {
  local n minx miny maxx maxy ring
  read -r n minx miny maxx maxy ring _ <<<"$2"
  local dx=$(( minx + maxx + 1 - W )) dy=$(( miny + maxy + 1 - H ))
  [ "${dx#-}" -le 4 ] || tm_fail "$1: not centred horizontally ($2 in ${W}x${H})"
  # Glyph ink sits a little above the middle of its lines (descenders are short).
  [ "${dy#-}" -le 12 ] || tm_fail "$1: not centred vertically ($2 in ${W}x${H})"
  [ "$ring" -eq 0 ] || tm_fail "$1: the text is not on a dark box ($ring light pixels around it)"
}

echo "1. no card, German, first start"
start_program -- --lang de
wait_text 20 de middle || tm_fail "no text in the middle of the window"
sleep 0.3; shot de
m_de=$(middle de)
echo "  middle: $m_de"
check_centred "no-card message" "$m_de"
read -r n minx miny maxx maxy _ <<<"$m_de"
de_height=$(( maxy - miny + 1 ))
# Two lines of the 20 px semibold font; the normal 14 px font would give ~30.
[ "$de_height" -ge 38 ] || tm_fail "the no-card message is not in the large font (ink height $de_height)"
b=$(bottom de)
echo "  bottom: $b"
read -r n minx miny maxx maxy _ <<<"$b"
[ "$n" -gt 0 ] || tm_fail "no start hint at the bottom on the first start"
# The hint's box ends 32 px above the lower edge; its text 10 px inside.
[ "$maxy" -le $(( H - 42 + 2 )) ] && [ "$maxy" -ge $(( H - 42 - 8 )) ] || tm_fail "hint not at the bottom place: $b"
[ "$(count_of "$(top_left de)")" -eq 0 ] || tm_fail "text in the top left corner before I was pressed"

focus_window
xdotool key i
wait_text 5 panel top_left || tm_fail "I did not show the info panel"
t=$(top_left panel)
echo "  info panel: $t"
read -r n minx miny maxx maxy ring _ <<<"$t"
# Box at (16, 16), text 10 px inside it.
[ "$minx" -ge 26 ] && [ "$minx" -le 30 ] && [ "$miny" -ge 26 ] && [ "$miny" -le 32 ] ||
  tm_fail "the info panel is not at the top left margin: $t"
[ "$ring" -eq 0 ] || tm_fail "the info panel text is not on a dark box"
stop_program

echo "2. no card, English, hint shown five times: toast"
set_hint_shown 5
start_program -- --lang en
wait_text 20 en middle || tm_fail "no text in the middle of the window (English)"
sleep 0.3; shot en
m_en=$(middle en)
echo "  middle: $m_en"
check_centred "no-card message (English)" "$m_en"
diff_px=$(compare -metric AE -fuzz 10% "$work/de.png" "$work/en.png" /dev/null 2>&1 || true)
echo "  pixels that differ from the German window: $diff_px"
[ "${diff_px%%.*}" -gt 500 ] 2>/dev/null || tm_fail "the English screen does not differ from the German one ($diff_px)"
[ "$(count_of "$(bottom en)")" -eq 0 ] || tm_fail "the start hint showed after five starts"

focus_window
clicked=$(now_ms)
xdotool click 5
shown=""
while [ $(( $(now_ms) - clicked )) -lt 3000 ]; do
  if [ "$(lit 0 $(( 3 * H / 4 )) "$W" "$H" 67)" -gt 0 ]; then shown=$(now_ms); break; fi
done
[ -n "$shown" ] || tm_fail "no volume toast at the bottom after the wheel"
shot toast
b=$(bottom toast)
echo "  toast: $b (seen $(( shown - clicked )) ms after the wheel)"
read -r n minx miny maxx maxy _ <<<"$b"
dx=$(( minx + maxx + 1 - W ))
[ "${dx#-}" -le 4 ] || tm_fail "the toast is not centred: $b"
# Gone: not a single lit pixel left in the bottom band (over the black
# window the box itself is invisible; the fading text is the last to go).
gone=""
while [ $(( $(now_ms) - clicked )) -lt 4000 ]; do
  if [ "$(lit 0 $(( 3 * H / 4 )) "$W" "$H")" -eq 0 ]; then gone=$(now_ms); break; fi
done
[ -n "$gone" ] || tm_fail "the toast was still there 4 s after the wheel"
echo "  toast gone $(( gone - shown )) ms after it was seen, $(( gone - clicked )) ms after the wheel"
# Set when the wheel message arrives, faded out 1.8 s later; screenshots
# take ~0.1 s each.
[ $(( gone - shown )) -ge 1300 ] && [ $(( gone - shown )) -le 2400 ] && [ $(( gone - clicked )) -le 3000 ] ||
  tm_fail "the toast did not last about 1.8 s"
stop_program

echo "3. busy card, fifth start"
set_hint_shown 4
card="$work/card.txt"
cat >"$card" <<'CARD'
device "Game Capture HD60 X" "\\?\usb#vid_0fd9&pid_0082#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  open=0x80070020
  type NV12 1920x1080 60/1
CARD
start_program TM_VIRTUAL_CARD="$card" -- --lang en
wait_text 20 busy middle || tm_fail "no busy message"
sleep 0.5; shot busy
m=$(middle busy)
echo "  middle: $m"
check_centred "busy message" "$m"
read -r n minx miny maxx maxy _ <<<"$m"
[ $(( maxy - miny + 1 )) -ge $(( de_height + 15 )) ] || tm_fail "the busy message is not three lines: $m"
[ "$(count_of "$(bottom busy)")" -gt 0 ] || tm_fail "no start hint on the fifth start"
stop_program

echo "4. Magewell card without signal, delivering frames"
set_hint_shown 5
link='\\?\pci#ven_1cd7&dev_0012&subsys_00011cd7&rev_00#4&1f7c9e3&0&0010#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global'
cat >"$card" <<CARD
device "00-00 Pro Capture HDMI 4K+" "$link"
  type NV12 1280x160 60/1
CARD
mw="$work/mw.txt"
echo 'channel path=\\?\pci#ven_1cd7&dev_0012&subsys_00011cd7&rev_00#4&1f7c9e3&0&0010#{65e8773d} state=0' >"$mw"
start_program TM_VIRTUAL_CARD="$card" TM_FAKE_MAGEWELL="$(winepath -w "$mw")" -- --lang de
wait_text 20 mw bottom || tm_fail "no no-signal text at the bottom"
sleep 0.5; shot mw
b=$(bottom mw)
echo "  bottom: $b"
read -r n minx miny maxx maxy _ <<<"$b"
dx=$(( minx + maxx + 1 - W ))
[ "${dx#-}" -le 4 ] || tm_fail "the no-signal text is not centred: $b"
# The wide picture fills the middle band's centre; a state message would
# darken it under its box.
pic=$(region mw $(( W / 2 - 60 )) $(( H / 2 - 20 )) $(( W / 2 + 60 )) $(( H / 2 - 8 )))
echo "  picture at the centre: $pic"
read -r _ _ _ _ _ _ bright_min _ <<<"$pic"
[ "$bright_min" -ge 120 ] || tm_fail "the picture at the centre is covered (a state message?): $pic"
stop_program

echo "ok in $(( $(now_ms) - started )) ms"
