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
  type NV12 640x360 60/1 matrix=bt709 range=limited
device "HD Pro Webcam C920" "$link2"
  type YUY2 640x480 30/1 matrix=bt601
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

step() { echo "== [$(( ($(tm_now_ms) - started) / 1000 )) s] $*"; }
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
# toast_after WHAT CMD...: with the bottom band clear (a toast lasts 1.8 s),
# CMD shows a toast there.
toast_after() {
  local what=$1
  shift
  tm_until 4 no_text_below || tm_fail "$what: the bottom band is not clear before"
  "$@"
  tm_until 2 text_below || tm_fail "$what: no toast at the bottom"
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
topmost() { [ $(( $(tm_field exstyle) & 0x8 )) -ne 0 ]; }
rect_stays() {  # nothing moves for half a second
  sleep 0.5
  rect_is "$1" || tm_fail "$2: the window moved to $(tm_field rect)"
}
frameless_at_client() {
  local i r c
  i=$(tm_info)
  r=$(sed -n 's/^rect //p' <<<"$i"); c=$(sed -n 's/^client //p' <<<"$i")
  read -r x0 y0 x1 y1 <<<"$r"
  [ "$(( x1 - x0 )) $(( y1 - y0 ))" = "$c" ] && [ "$x0 $y0 $c" = "$client_at_start" ]
}
shots() { find "$pictures" -maxdepth 1 -type f -name 'Tallowmere *.png' 2>/dev/null | wc -l; }
fullscreen_now() { rect_is "0 0 1280 720" && [ "$(tm_field style)" = 0x90000000 ]; }
framed_at() { rect_is "$1" && [ "$(tm_field style)" = 0x10cf0000 ]; }

# --- start ---------------------------------------------------------------------
# Wine lists the endpoints of the prefix's first process in PulseAudio's
# order and those of every later process in the order of their GUIDs (from
# the registry the first one filled). A first listing here makes the
# program a later process, so that audio_driver.exe, asked below, lists the
# endpoints in the order of the program's menu.
printf 'list capture\nlist render\nquit\n' | wine "$bin/audio_driver.exe" >/dev/null 2>&1 ||
  tm_fail "audio_driver.exe did not list the endpoints"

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
# The window modes are checked on the screen at once; the toggles that stay
# on (T, I, M and the volume) are saved together, then undone.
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
tm_until 5 frameless_at_client || tm_fail "B: the client area is not the whole window at $client_at_start: $(tm_field rect) / $(tm_field client)"
xdotool key b
tm_until 5 framed_at "$normal" || tm_fail "B again: the framed window is not back at $normal"
tm_client
[ "$X $Y $W $H" = "$client_at_start" ] || tm_fail "B twice: client $X $Y $W $H, was $client_at_start"

step "T: always on top; I: the info panel"
xdotool key t
tm_until 5 topmost || tm_fail "T: not topmost ($(tm_field exstyle))"
no_text_above || tm_fail "text above the picture before I"
xdotool key i
tm_until 3 text_above || tm_fail "I: no info panel at the top left"

step "Down: the volume, its toast, the sound; M: sound off, its toast, silence"
toast_after "Down" xdotool key Down
sound_at 0.95 "Down"
toast_after "M" xdotool key m
tm_until 5 peak_between 0 0.0005 || tm_fail "M: the output is not silent: $(tm_output_peak)"
tm_wait_saved 4 "(s['topmost'], s['info'], s['volume'], s['muted'])" "(True, True, 0.95, True)" ||
  tm_fail "T, I, Down, M: not saved"

step "T, I, M again, Up: all back"
xdotool key t key i key m key Up
tm_until 5 eval '! topmost' || tm_fail "T again: still topmost"
tm_until 3 no_text_above || tm_fail "I again: the panel stays"
sound_at 1.0 "M, Up"

step "S: a screenshot of the frame, its toast"
toast_after "S" xdotool key s
tm_until 5 eval '[ "$(shots)" -eq 1 ]' || tm_fail "S: no screenshot file in $pictures"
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

step "wheel: two notches down, its toast, the sound; two up"
toast_after "wheel" xdotool click 5 click 5
sound_at 0.9 "wheel down"
tm_wait_saved 4 "(s['topmost'], s['info'], s['volume'], s['muted'])" "(False, False, 0.9, False)" ||
  tm_fail "T, I, M, Up, wheel: not saved"
xdotool click 4 click 4
sound_at 1.0 "wheel up"

# --- the context menu -----------------------------------------------------------
# The menu is driven with the arrow keys, counting what they stop at (the
# separators are skipped). Top level: 1 Vollbild, 2 Immer im Vordergrund,
# 3 Ohne Fensterrahmen, 4 Ton, 5 Lautstärke, 6 Tonquelle, 7 Tonausgabe,
# 8 Tonkanäle: wie geliefert, 9 Linker Kanal auf beiden Seiten, 10 Mono,
# 11 Videoquelle, 12 Format, 13 Bild, 14 Fenstergröße, 15 Bildschirmfoto,
# 16 Ordner, 17 Infos, 18 the tearing item (present: Wine reports tearing
# support), 19 Beenden.
# menu_keys KEYS...: right click in the window, the menu opens, the keys.
# The popups are the program's visible X windows without a name (the
# window_info.exe view, menu mode, is checked once below; this is faster).
popups() {
  local n=0 w
  for w in $(xdotool search --onlyvisible --class tallowmere.exe 2>/dev/null); do
    [ -z "$(xdotool getwindowname "$w" 2>/dev/null)" ] && n=$((n + 1))
  done
  echo "$n"
}
menu_shown() { [ "$(popups)" -gt 0 ]; }
menu_gone() { [ "$(popups)" -eq 0 ]; }
menu_keys() {
  xdotool mousemove "$cx" "$cy" click 3
  tm_until 5 menu_shown || tm_fail "the right click opened no menu"
  sleep 0.1  # the popup takes the keys once it is mapped
  xdotool key --delay 30 "$@"
  tm_until 5 menu_gone || tm_fail "the menu is still open after: $*"
}
# menu N [M [K]]: item N of the top level, then item M of its submenu, K of
# the submenu's submenu (1-based, the first item of a submenu is selected
# when it opens).
menu() {
  local keys=() i level=0 n
  for n in "$@"; do
    if [ "$level" -eq 0 ]; then
      for ((i = 0; i < n; i++)); do keys+=(Down); done
    else
      keys+=(Right)
      for ((i = 1; i < n; i++)); do keys+=(Down); done
    fi
    level=$((level + 1))
  done
  menu_keys "${keys[@]}" Return
}

# The program's endpoint lists, in their enumeration order (the menu's): the
# same listing code in audio_driver.exe, a later process like the program
# (see the start). endpoint KIND NAME -> "INDEX ID".
endpoint() {
  printf 'list %s\nquit\n' "$1" | wine "$bin/audio_driver.exe" 2>/dev/null | tr -d '\r' |
    awk -F '\t' -v n="$2" '$0 == "end" { exit } { i++ } $2 == n { print i, $1; exit }'
}

step "menu: right click opens it, Escape closes it"
tm_client
cx=$(( X + W / 2 )); cy=$(( Y + H / 2 ))
xdotool mousemove "$cx" "$cy" click 3
tm_wait_field 5 menumode 1 || tm_fail "right click: no menu"
menu_shown || tm_fail "right click: no popup window on the screen"
sleep 0.1
xdotool key Escape
tm_wait_field 5 menumode 0 || tm_fail "Escape: the menu stays"
menu_gone || tm_fail "Escape: the popup stays on the screen"

step "menu: Vollbild, and again"
menu 1
tm_until 5 fullscreen_now || tm_fail "Vollbild: not full screen"
menu 1
tm_until 5 framed_at "$normal" || tm_fail "Vollbild again: not back"

step "menu: Immer im Vordergrund, Ohne Fensterrahmen, Ton; saved; the keys undo them"
menu 2
tm_until 5 topmost || tm_fail "Immer im Vordergrund: not topmost"
menu 3
tm_until 5 frameless_at_client || tm_fail "Ohne Fensterrahmen: not frameless at $client_at_start"
menu 4
tm_until 5 peak_between 0 0.0005 || tm_fail "Ton: the output is not silent: $(tm_output_peak)"
tm_wait_saved 4 "(s['topmost'], s['borderless'], s['muted'])" "(True, True, True)" ||
  tm_fail "the three menu toggles are not saved"
xdotool key t key b key m
tm_until 5 framed_at "$normal" || tm_fail "B after the menu: the frame is not back"
tm_until 5 eval '! topmost' || tm_fail "T after the menu: still topmost"
sound_at 1.0 "M after the menu"

step "menu: Lautstärke 75, 50, 25, 10 %, saved, and 100 % with its toast"
for v in 2:0.75 3:0.5 4:0.25 5:0.1; do
  menu 5 "${v%%:*}"
  sound_at "${v#*:}" "Lautstärke ${v#*:}"
done
tm_wait_saved 4 "s['volume']" 0.1 || tm_fail "Lautstärke 10 %: not saved"
toast_after "Lautstärke 100 %" menu 5 1
sound_at 1.0 "Lautstärke 100 %"

step "menu: Tonquelle Kein Ton, the card's endpoint, Automatisch"
read -r card_index card_id <<<"$(endpoint capture "Digital Audio Interface (Cam Link 4K)")"
[ -n "$card_id" ] || tm_fail "the card's capture endpoint is not listed"
menu 6 2
tm_until 5 eval '[ "$(tm_streams)" = "0 0" ]' || tm_fail "Kein Ton: the streams stay: $(tm_streams)"
tm_wait_saved 4 "s['audio_source']" Off || tm_fail "Kein Ton: not saved"
menu 6 $((2 + card_index))
tm_until 6 eval '[ "$(tm_streams)" = "1 1" ]' || tm_fail "the card's endpoint: no sound: $(tm_streams)"
sound_at 1.0 "Tonquelle: the card's endpoint"
tm_wait_saved 4 "s['audio_source']['Id']" "$card_id" || tm_fail "the card's endpoint: not saved as its id"
menu 6 1
sound_at 1.0 "Tonquelle Automatisch"

step "menu: Tonausgabe Kopfhörer, then the Windows default"
read -r phones_index phones_id <<<"$(endpoint render "Kopfhörer")"
[ -n "$phones_id" ] || tm_fail "Kopfhörer is not listed"
menu 7 $((1 + phones_index))
on_phones() { local p n; read -r p n <<<"$(tm_output_peak kopfhoerer)"; [ "$n" -ge 9000 ] && awk -v p="$p" 'BEGIN { exit !(p > 0.45 && p < 0.55) }'; }
tm_until 6 on_phones || tm_fail "Kopfhörer: the tone is not there: $(tm_output_peak kopfhoerer)"
tm_until 3 eval '[ "$(tm_streams)" = "1 0" ]' || tm_fail "Kopfhörer: still a stream on Lautsprecher: $(tm_streams)"
tm_wait_saved 4 "(s['audio_source'], s['audio_output'])" "('Auto', '$phones_id')" ||
  tm_fail "Tonquelle Automatisch, Tonausgabe Kopfhörer: not saved"
menu 7 1
sound_at 1.0 "Tonausgabe: Windows default"

step "menu: the sound channels, each saved in the card's profile, the sound going on"
# The card's tone is the same on both channels, so each choice plays it at
# the same level (tests/e2e/audio_channels.sh tells the channels apart).
menu 9
tm_wait_saved 4 "s['devices'][r'$key1']['audio_channels']" left || tm_fail "Linker Kanal: not saved"
sound_at 1.0 "Linker Kanal auf beiden Seiten"
menu 10
tm_wait_saved 4 "s['devices'][r'$key1']['audio_channels']" mono || tm_fail "Mono: not saved"
sound_at 1.0 "Mono"
menu 8
tm_wait_saved 4 "len(s['devices'])" 0 || tm_fail "Tonkanäle: wie geliefert: the profile stays"
sound_at 1.0 "Tonkanäle: wie geliefert"

step "menu: Videoquelle the webcam, the Cam Link, Automatisch"
webcam_title="HD Pro Webcam C920 $dash Tallowmere"
menu 11 3
tm_until 8 title_is "$webcam_title" || tm_fail "Videoquelle webcam: title '$(tm_field title)'"
tm_until 8 bars_shown 640 480 || tm_fail "the webcam's picture: $(cat "$work/bars.txt")"
tm_wait_saved 4 "s['audio_output'] is None and s['device'] == r'$link2'" True ||
  tm_fail "Tonausgabe Standard, Videoquelle webcam: not saved"
menu 11 2
tm_until 8 title_is "$card_title" || tm_fail "Videoquelle Cam Link: title '$(tm_field title)'"
menu 11 1
tm_wait_saved 4 "s['device']" None || tm_fail "Videoquelle Automatisch: not saved"
title_is "$card_title" || tm_fail "Automatisch: title '$(tm_field title)'"

step "menu: Bild choices, four rounds, each saved and shown"
prof() { echo "s['devices'][r'$key1']['$1']"; }
profile_is() {  # profile_is matrix range hdr deinterlace aspect
  tm_saved_is "[s['devices'][r'$key1'][k] for k in ('matrix', 'range', 'hdr', 'deinterlace', 'aspect')]" \
    "['$1', '$2', '$3', '$4', '$5']"
}
# red of the client pixel (x, y)
red_at() {
  tm_client
  tm_screen "$work/screen.png"
  set -- $(tm_rgb "$work/screen.png" $(( X + $1 )) $(( Y + $2 )))
  echo "$1"
}
# The card's black bar (bar 8) in the picture's top rows, for any aspect
# whose picture spans the width: limited-range black shown as black, or
# (full range chosen) its code 16 as grey.
black_bar_at() { local r; r=$(red_at $(( W * 15 / 16 )) $(( H / 2 - 30 ))); [ "$r" -ge "$1" ] && [ "$r" -le "$2" ]; }
# Round 1: the colours as the card sends them, the 4:3 rectangle.
menu 13 2; menu 13 3 3; menu 13 4 3; menu 13 4 6; menu 13 5 2; menu 13 6 2
tm_until 5 bars_shown 4 3 || tm_fail "4:3: the bars are not in a 4:3 rectangle: $(cat "$work/bars.txt")"
black_bar_at 0 6 || tm_fail "limited range: the black bar is not black"
tm_until 4 profile_is bt709 limited sdr off classic || tm_fail "round 1 not saved as chosen"
tm_saved_is "s['sharp']" True || tm_fail "Scharfe Pixel: not saved"
# Round 2: full range lifts the black; 21:9 is 270 rows high in 640 x 560.
# The card's black (code 16) taken as full range is 16/255; read as PQ it is
# 0.1 cd/m2, which the shipped shader (Wine 10) maps to 8 for the normal
# display, as the CPU reference does; Wine 8's stand-in does not tone-map
# and shows the lifted code as it is.
case ${TM_WINE:?} in
  8) lifted=(12 40) ;;
  10) lifted=(7 10) ;;
  *) tm_fail "no expected black for Wine $TM_WINE" ;;
esac
menu 13 1; menu 13 3 4; menu 13 4 4; menu 13 4 7; menu 13 5 3; menu 13 6 3
tm_until 3 black_bar_at "${lifted[@]}" || tm_fail "full range: the black bar is not lifted to ${lifted[*]}"
[ "$(red_at $(( W / 16 )) $(( H / 2 - 125 )))" -ge 120 ] && [ "$(red_at $(( W / 16 )) $(( H / 2 - 145 )))" -le 8 ] ||
  tm_fail "21:9: the picture's top edge is not 135 rows above the middle"
tm_until 4 profile_is bt2020 full pq top ultrawide || tm_fail "round 2 not saved as chosen"
tm_saved_is "s['sharp']" False || tm_fail "Weich: not saved"
# Round 3: stretched over the whole client area.
menu 13 3 5; menu 13 4 2; menu 13 5 4; menu 13 6 4
[ "$(red_at $(( W / 16 )) 3)" -ge 120 ] || tm_fail "stretch: the picture does not reach the top"
tm_until 4 profile_is bt601 full hlg bottom stretch || tm_fail "round 3 not saved as chosen"
# Round 4: fill, then everything automatic again, 16:9 last: the card's bars.
menu 13 3 6
tm_until 4 tm_saved_is "$(prof aspect)" fill || tm_fail "Fenster füllen: not saved"
menu 13 4 1; menu 13 4 5; menu 13 5 1; menu 13 6 1; menu 13 3 2
tm_until 5 bars_shown 16 9 || tm_fail "16:9: $(cat "$work/bars.txt")"
tm_until 4 profile_is auto auto auto auto wide || tm_fail "round 4 not saved as chosen"
# Automatic aspect: the profile is at its defaults and goes.
menu 13 3 1
tm_wait_saved 4 "len(s['devices'])" 0 || tm_fail "the profile at its defaults was not removed"
grep -q '"devices": {}' "$settings" || tm_fail "devices not written as {}"

step "menu: name this card"
menu 11 4
dialog=""
tm_until 5 eval 'dialog=$(xdotool search --name "^Name für die Karte$" 2>/dev/null | head -n 1); [ -n "$dialog" ]' ||
  tm_fail "no naming dialog"
read -r dx dy dw dh <<<"$(eval "$(xdotool getwindowgeometry --shell "$dialog")"; echo "$X $Y $WIDTH $HEIGHT")"
# Focus follows the pointer: into the dialog (its name field has the focus).
# Typed before the X focus has moved, the name's letters would reach the
# main window as its keys (S a screenshot, ...): waited for, and under load
# given a moment more for Wine to pass the focus on to the dialog.
xdotool mousemove $(( dx + dw / 2 )) $(( dy + dh / 2 ))
tm_until 3 eval '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ]' ||
  tm_fail "the naming dialog does not get the focus (X focus $(xdotool getwindowfocus 2>/dev/null))"
sleep 0.3
xdotool type --delay 30 "  Konsole  "
xdotool key Return
tm_until 5 eval '[ -z "$(xdotool search --name "^Name für die Karte$" 2>/dev/null)" ]' || tm_fail "the dialog stays"
tm_until 5 title_is "Konsole (Cam Link 4K) $dash Tallowmere" || tm_fail "name: title '$(tm_field title)'"
tm_wait_saved 4 "$(prof name)" Konsole || tm_fail "the name is not saved"
tm_focus
tm_client

step "menu: Infos einblenden, the tearing item; both saved; off again"
menu 17
tm_until 3 text_above || tm_fail "Infos einblenden: no panel"
menu 18
tm_wait_saved 4 "(s['info'], s['tearing'])" "(True, True)" || tm_fail "info and tearing not saved (is the tearing item there?)"
menu 17
tm_until 3 no_text_above || tm_fail "Infos einblenden again: the panel stays"
menu 18

step "menu: Format 640 x 360, a screenshot of it"
menu 12 4
tm_wait_saved 4 "$(prof mode)" "{'width': 640, 'height': 360, 'fps': 60.0, 'format': 'NV12'}" ||
  tm_fail "Format 640 x 360: not saved"
tm_until 8 bars_shown 640 360 || tm_fail "640 x 360: no picture: $(cat "$work/bars.txt")"
before=$(shots)
menu 15
tm_until 5 eval '[ "$(shots)" -gt "$before" ]' || tm_fail "Bildschirmfoto: no new file"
shot=$(ls -t "$pictures"/Tallowmere*.png | head -n 1)
python3 "$here/screenshot_check.py" bars "$shot" 640 360 >"$work/shot.txt" ||
  tm_fail "Bildschirmfoto: not the 640 x 360 frame: $(cat "$work/shot.txt")"

step "menu: Fenstergröße (of the 640 x 360 mode): black bars away, 200 %, 50 %, 100 %"
fits_16_9() {  # the client keeps 16:9, is wide, and fits the 1280 x 720 screen with its frame
  tm_client
  read -r x0 y0 x1 y1 <<<"$(tm_field rect)"
  [ $(( W * 9 - H * 16 )) -le 16 ] && [ $(( H * 16 - W * 9 )) -le 16 ] && [ "$x0" -ge 0 ] && [ "$y0" -ge 0 ] &&
    [ "$x1" -le 1280 ] && [ "$y1" -le 720 ] && [ "$W" -gt 1000 ]
}
client_is() { tm_client; [ "$W $H" = "$1" ]; }
menu 14 4
tm_until 5 client_is "640 360" || tm_fail "Schwarze Ränder entfernen: client ${W}x${H}, wanted 640x360"
tm_focus
menu 14 3
tm_until 5 fits_16_9 || tm_fail "200 %: client ${W}x${H} at $(tm_field rect), wanted the largest 16:9 that fits"
tm_focus
menu 14 1
tm_until 5 client_is "320 180" || tm_fail "50 %: client ${W}x${H}, wanted 320x180"
tm_focus
menu 14 2
tm_until 5 client_is "640 360" || tm_fail "100 %: client ${W}x${H}, wanted 640x360"
tm_focus

step "menu: Format Automatisch"
menu 12 1
tm_wait_saved 4 "$(prof mode) is None" True || tm_fail "Format Automatisch: the mode stays"
tm_until 8 bars_shown 1280 720 || tm_fail "back at 1280 x 720: $(cat "$work/bars.txt")"

step "menu: Ordner mit Bildschirmfotos öffnen"
# Wine's explorer shows the folder in a window of its own process, named
# after the folder; it takes the activation, the program goes on. Alt+F4
# over it (focus follows the pointer) closes it again.
folder_window() { xwininfo -root -children 2>/dev/null | grep -F '"Tallowmere": ("explorer.exe"' | head -n 1; }
menu 16
tm_until 8 eval '[ -n "$(folder_window)" ]' || tm_fail "no window shows the screenshot folder"
read -r fw fh fx fy <<<"$(folder_window | sed -E 's/.* ([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+) .*/\1 \2 \3 \4/')"
xdotool mousemove $(( fx + fw / 2 )) $(( fy + fh / 2 ))
sleep 0.3
xdotool key alt+F4
tm_until 5 eval '[ -z "$(folder_window)" ]' || tm_fail "the folder window stays"
tm_focus
title_is "Konsole (Cam Link 4K) $dash Tallowmere" || tm_fail "after the folder: title '$(tm_field title)'"

step "menu: Beenden"
menu_keys Up Return
tm_wait_end 15
[ "$(tm_saved "s['volume'], s['muted'], s['topmost'], s['info'], s['fullscreen'], s['borderless'], s['tearing']")" = \
  "(1.0, False, False, False, False, False, False)" ] || tm_fail "the saved state after Beenden"
tm_saved_is "$(prof name)" Konsole || tm_fail "the name is lost at the end"
echo "tour: ok in $(( ($(tm_now_ms) - started) / 1000 )) s"
