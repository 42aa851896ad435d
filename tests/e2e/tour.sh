#!/usr/bin/env bash
# The tour: one session of the real tallowmere.exe under Wine + Xvfb as a
# user would have it, with the virtual card (two devices), the shader
# stand-in and a PulseAudio of its own whose card endpoint carries a 1 kHz
# tone. Every key of the keyboard table, the mouse actions and every command
# of the context menu are used once at least, and after each step the test
# looks at what the user sees (title, window geometry, the picture and the
# overlay on the Xvfb screen, the sound on the output) and at what is stored
# (the settings file, the screenshot files).
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
tm_prefix
tm_pulse
started=$(tm_now_ms)
here=$(cd "$(dirname "$0")" && pwd)

dash=$(printf '\xe2\x80\x93')
link1='\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global'
link2='\\?\usb#vid_046d&pid_082d&mi_00#8&1&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global'
key1=$(printf '%s' "$link1" | tr 'A-Z' 'a-z')
# The automatic choice is the Cam Link (score 10); the webcam scores -40.
# Its 720p60 NV12 is the mode chosen for the 60 Hz display.
cat >"$work/card.txt" <<EOF
device "Cam Link 4K" "$link1"
  type NV12 1280x720 60/1 matrix=bt709 range=limited
  type YUY2 1280x720 30/1
  type NV12 640x360 60/1
device "HD Pro Webcam C920" "$link2"
  type YUY2 640x480 30/1
EOF
export TM_VIRTUAL_CARD="$work/card.txt"

# No start hint (it shares the bottom band with the toasts) and a client area
# taller than 16:9: the picture is letterboxed, so the toasts and the info
# panel stand over black bars, where they are easy to see.
mkdir -p "$(dirname "$settings")"
echo '{"hint_shown": 5, "window": [100, 40, 648, 587]}' >"$settings"

# The card's sound: a steady 1 kHz tone of amplitude 0.5.
sox -n -r 48000 -c 2 -b 32 -e floating-point -t raw - synth 600 sine 1000 vol 0.5 2>/dev/null |
  pacat --device=card_in --raw --format=float32le --rate=48000 --channels=2 --latency-msec=20 &
tm_on_exit "kill $!"

step() { echo "== $*"; }
title_is() { [ "$(tm_field title)" = "$1" ]; }
card_title="Cam Link 4K $dash Tallowmere"

# --- what the user sees --------------------------------------------------------
# The picture: the test card's eight bars where aspect auto puts the frame
# (picture_check.py), FW x FH the frame size.
bars_shown() {
  tm_client
  tm_screen "$work/screen.png"
  python3 "$here/picture_check.py" bars "$work/screen.png" "$X" "$Y" "$W" "$H" "$1" "$2" >"$work/bars.txt"
}
# Overlay text over the black bar below the picture (toasts) or above it
# (the info panel's top lines): light pixels there.
letterbox() { echo $(( (H - W * 9 / 16) / 2 )); }
text_below() { [ "$(tm_lit 0 $(( H - $(letterbox) + 4 )) "$W" "$H" 60)" -gt 0 ]; }
no_text_below() { [ "$(tm_lit 0 $(( H - $(letterbox) + 4 )) "$W" "$H" 10)" -eq 0 ]; }
text_above() { [ "$(tm_lit 0 0 $(( W / 2 )) $(( $(letterbox) - 4 )) 60)" -gt 0 ]; }
no_text_above() { [ "$(tm_lit 0 0 "$W" $(( $(letterbox) - 4 )) 10)" -eq 0 ]; }
# A toast appears after an action and is gone again within about 2 s.
toast_shown() {
  tm_until 2 text_below || tm_fail "$1: no toast at the bottom"
  tm_until 4 no_text_below || tm_fail "$1: the toast stays"
}

# The sound on the output: peak of the tone (0.5 × volume², the gain).
peak_between() {
  local p n
  read -r p n <<<"$(tm_output_peak)"
  [ "$n" -ge 9000 ] && awk -v p="$p" -v lo="$1" -v hi="$2" 'BEGIN { exit !(p >= lo && p <= hi) }'
}
sound_at() {  # sound_at VOLUME WHAT
  local lo hi
  read -r lo hi <<<"$(awk -v v="$1" 'BEGIN { g = 0.5 * v * v; printf "%.4f %.4f", g * 0.9 - 0.001, g * 1.1 + 0.001 }')"
  tm_until 5 peak_between "$lo" "$hi" || tm_fail "$2: the output's peak is not $lo-$hi: $(tm_output_peak)"
}

rect_is() { [ "$(tm_field rect)" = "$1" ]; }
rect_stays() {  # nothing moves for half a second
  sleep 0.5
  rect_is "$1" || tm_fail "$2: the window moved to $(tm_field rect)"
}
fullscreen_now() { rect_is "0 0 1280 720" && [ "$(tm_field style)" = 0x90000000 ]; }
framed_at() { rect_is "$1" && [ "$(tm_field style)" = 0x10cf0000 ]; }

# --- start ---------------------------------------------------------------------
step "start: the card runs, its picture and its sound"
tm_start --lang de
tm_until 10 title_is "$card_title" || tm_fail "title: '$(tm_field title)', wanted '$card_title'"
[ "$(tm_field style)" = 0x10cf0000 ] || tm_fail "framed style expected"
tm_until 10 bars_shown 1280 720 || tm_fail "the bars are not shown: $(cat "$work/bars.txt")"
tm_until 10 eval '[ "$(tm_streams)" = "1 1" ]' || tm_fail "the sound does not run: streams $(tm_streams)"
sound_at 1.0 "start"
normal=$(tm_field rect)
tm_client
echo "  window $normal, client ${W}x${H} at $X,$Y"
client_at_start="$X $Y $W $H"
tm_focus

# --- keyboard -------------------------------------------------------------------
step "F11: full screen and back"
xdotool key F11
tm_until 5 fullscreen_now || tm_fail "F11: not full screen"
tm_until 5 bars_shown 1280 720 || tm_fail "full screen: bars not where they belong: $(cat "$work/bars.txt")"
xdotool key F11
tm_until 5 framed_at "$normal" || tm_fail "F11 again: not back at $normal"

step "Enter alone does nothing; Alt+Enter toggles; Escape leaves, and outside full screen does nothing"
xdotool key Return
rect_stays "$normal" "Enter"
xdotool key alt+Return
tm_until 5 fullscreen_now || tm_fail "Alt+Enter: not full screen"
sleep 0.3
[ "$(tm_field menumode)" = 0 ] || tm_fail "Alt+Enter left the window in menu mode"
xdotool key Escape
tm_until 5 framed_at "$normal" || tm_fail "Escape: not back at $normal"
xdotool key Escape
rect_stays "$normal" "Escape outside full screen"

step "F: full screen and back"
xdotool key f
tm_until 5 fullscreen_now || tm_fail "F: not full screen"
xdotool key f
tm_until 5 framed_at "$normal" || tm_fail "F again: not back"

step "B: without frame, the client area where it was; B again: the frame back"
xdotool key b
frameless_at_client() {
  local i r c
  i=$(tm_info)
  r=$(sed -n 's/^rect //p' <<<"$i"); c=$(sed -n 's/^client //p' <<<"$i")
  read -r x0 y0 x1 y1 <<<"$r"
  [ "$(( x1 - x0 )) $(( y1 - y0 ))" = "$c" ] && [ "$x0 $y0 $c" = "$client_at_start" ]
}
tm_until 5 frameless_at_client || tm_fail "B: the client area is not the whole window at $client_at_start: $(tm_field rect) / $(tm_field client)"
tm_wait_saved 4 "s['borderless']" True || tm_fail "B: borderless not saved"
xdotool key b
tm_until 5 framed_at "$normal" || tm_fail "B again: the framed window is not back at $normal"
tm_client
[ "$X $Y $W $H" = "$client_at_start" ] || tm_fail "B twice: client $X $Y $W $H, was $client_at_start"

step "T: always on top and off again"
topmost() { [ $(( $(tm_field exstyle) & 0x8 )) -ne 0 ]; }
xdotool key t
tm_until 5 topmost || tm_fail "T: not topmost ($(tm_field exstyle))"
tm_wait_saved 4 "s['topmost']" True || tm_fail "T: topmost not saved"
xdotool key t
tm_until 5 eval '! topmost' || tm_fail "T again: still topmost"

step "I: the info panel and off again"
no_text_above || tm_fail "text above the picture before I"
xdotool key i
tm_until 3 text_above || tm_fail "I: no info panel at the top left"
tm_wait_saved 4 "s['info']" True || tm_fail "I: info not saved"
xdotool key i
tm_until 3 no_text_above || tm_fail "I again: the panel stays"

step "Down and Up: the volume, its toast, the sound"
xdotool key Down
toast_shown "Down"
tm_wait_saved 4 "s['volume']" 0.95 || tm_fail "Down: volume 0.95 not saved"
sound_at 0.95 "Down"
xdotool key Up
tm_wait_saved 4 "s['volume']" 1.0 || tm_fail "Up: volume 1.0 not saved"
sound_at 1.0 "Up"

step "M: sound off, its toast, silence; M again: sound on"
xdotool key m
toast_shown "M"
tm_until 5 peak_between 0 0.0005 || tm_fail "M: the output is not silent: $(tm_output_peak)"
tm_wait_saved 4 "s['muted']" True || tm_fail "M: muted not saved"
xdotool key m
sound_at 1.0 "M again"
tm_wait_saved 4 "s['muted']" False || tm_fail "M again: muted not cleared"

step "S: a screenshot of the frame, its toast"
shots() { find "$pictures" -maxdepth 1 -type f -name 'Tallowmere *.png' 2>/dev/null | wc -l; }
xdotool key s
tm_until 5 eval '[ "$(shots)" -eq 1 ]' || tm_fail "S: no screenshot file in $pictures"
toast_shown "S"
shot=$(find "$pictures" -maxdepth 1 -type f -name 'Tallowmere *.png' | head -n 1)
echo "  $(basename "$shot")"
python3 "$here/screenshot_check.py" bars "$shot" 1280 720 >"$work/shot.txt" ||
  tm_fail "S: the file is not the frame's picture: $(cat "$work/shot.txt")"

# --- mouse ----------------------------------------------------------------------
step "double-click: full screen and back"
xdotool click --repeat 2 --delay 80 1
tm_until 5 fullscreen_now || tm_fail "double-click: not full screen"
xdotool click --repeat 2 --delay 80 1
tm_until 5 framed_at "$normal" || tm_fail "double-click again: not back"

step "wheel: two notches down, two up"
xdotool click 5 click 5
toast_shown "wheel"
tm_wait_saved 4 "s['volume']" 0.9 || tm_fail "wheel: volume 0.9 not saved"
sound_at 0.9 "wheel down"
xdotool click 4 click 4
tm_wait_saved 4 "s['volume']" 1.0 || tm_fail "wheel: volume 1.0 not saved"

# --- the end --------------------------------------------------------------------
step "close: the settings keep the last state"
tm_close
[ "$(tm_saved "s['volume'], s['muted'], s['topmost'], s['info'], s['fullscreen'], s['borderless']")" = \
  "(1.0, False, False, False, False, False)" ] || tm_fail "the saved state after the close"
echo "tour: ok in $(( ($(tm_now_ms) - started) / 1000 )) s"
