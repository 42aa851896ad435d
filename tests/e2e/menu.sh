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
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
# A prefix of its own: its own settings folder and Pictures.
tm_prefix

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

# menu KEYS...: right click in the window, wait for the menu, then the keys.
menu() {
  xdotool mousemove "$cx" "$cy" click 3
  tm_wait_field 5 menumode 1 || tm_fail "the right click opened no menu"
  # The menu's X window takes the keys; give it a moment to map.
  sleep 0.2
  xdotool key --delay 60 "$@"
  # Closed: no longer in menu mode, or (after "Beenden") no window at all.
  tm_until 5 eval '[ "$(tm_field menumode)" != 1 ]' || tm_fail "the menu is still open after: $*"
}

# start: the program in German, its window shown and under the pointer.
start() {
  tm_start --lang de
  tm_focus
}

start
tm_wait_field 10 title "Game Capture HD60 X – Tallowmere" || tm_fail "the first card is not running"

# Top level, in German, counting only what the arrow keys stop at (not the
# separators): 1 Vollbild, 2 Immer im Vordergrund, 3 Ohne Fensterrahmen,
# 4 Ton, 5 Lautstärke, 6 Tonquelle, 7 Tonausgabe, 8-10 the sound channels
# (Tonkanäle: wie geliefert, Linker Kanal auf beiden Seiten, Mono),
# 11 Videoquelle, 12 Format, 13 Bild, 14 Fenstergröße, ... last: Beenden.

echo "[$SECONDS s] Bild > Seitenverhältnis > 16:9"
# Bild: Weich, Scharfe Pixel, Seitenverhältnis >; in it Automatisch, 16:9.
menu Down Down Down Down Down Down Down Down Down Down Down Down Down Right Down Down Right Down Return
tm_wait_saved 6 "s['devices'][r'$link1']['aspect']" wide ||
  tm_fail "aspect 16:9 not saved"
[ "$(tm_saved "list(s['devices'].keys()) == [r'$link1']")" = True ] || tm_fail "the profile is not under the card's key"

echo "[$SECONDS s] Bild > Seitenverhältnis > Automatisch removes the profile"
menu Down Down Down Down Down Down Down Down Down Down Down Down Down Right Down Down Right Return
tm_wait_saved 6 "len(s['devices'])" 0 || tm_fail "the profile was not removed"
grep -q '"devices": {}' "$settings" || tm_fail "devices not written as {}"

echo "[$SECONDS s] Bild > Farben > Begrenzter Bereich"
# Farben: Automatisch (BT.709), BT.601, BT.709, BT.2020, Automatisch (16–235), Begrenzter Bereich.
menu Down Down Down Down Down Down Down Down Down Down Down Down Down Right Down Down Down Right Down Down Down Down Down Return
tm_wait_saved 6 "s['devices'][r'$link1']['range']" limited || tm_fail "limited range not saved"

echo "[$SECONDS s] Tonausgabe > the first listed output"
menu Down Down Down Down Down Down Down Right Down Return
tm_wait_saved 6 "s['audio_output'] is not None" True || tm_fail "no sound output saved"
output=$(tm_saved "s['audio_output']")
echo "  audio_output $output"

echo "[$SECONDS s] Videoquelle > the second card"
menu Down Down Down Down Down Down Down Down Down Down Down Right Down Down Return
tm_wait_saved 6 "s['device']" "$link2" || tm_fail "the second card was not pinned"
tm_wait_field 10 title "USB Video – Tallowmere" || tm_fail "the second card is not running"
# The first card's profile stays; the output is unchanged.
[ "$(tm_saved "s['devices'][r'$link1']['range']")" = limited ] || tm_fail "the first card's profile changed"
[ "$(tm_saved "s['audio_output']")" = "$output" ] || tm_fail "the sound output changed"

echo "[$SECONDS s] Beenden"
menu Up Return
tm_wait_end 10
[ "$(tm_saved "s['device']")" = "$link2" ] || tm_fail "the settings file lost the device at the close"

# The folder opens in a window of Wine's explorer, another process that takes
# the activation and covers part of the main window; so this comes last, in
# a second run, which taskkill ends (the prefix's wineserver takes the
# explorer with it at the cleanup).
start
tm_wait_field 10 title "USB Video – Tallowmere" || tm_fail "the pinned card is not running after the restart"
echo "[$SECONDS s] Ordner mit Bildschirmfotos öffnen"
# 14 Fenstergröße, 15 Bildschirmfoto, 16 the folder.
menu Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Return
for _ in $(seq 1 50); do [ -d "$pictures" ] && break; sleep 0.1; done
[ -d "$pictures" ] || tm_fail "the screenshot folder was not created"
shown=""
for _ in $(seq 1 50); do
  shown=$(xdotool search --name '^Tallowmere$' 2>/dev/null | head -n 1 || true)
  [ -n "$shown" ] && break
  sleep 0.1
done
[ -n "$shown" ] || tm_fail "no window shows the screenshot folder"
kill -0 "$app_pid" 2>/dev/null || tm_fail "the program ended after opening the folder"
tm_close
echo "[$SECONDS s] ok"
