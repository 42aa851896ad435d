#!/usr/bin/env bash
# The real tallowmere.exe starts in the window mode the settings file
# remembers: full screen over a frameless window at its saved rectangle,
# which F11 gives back; maximized, and full screen over a maximized window,
# which F11 gives back maximized; topmost; and the next save keeps each of
# them. A saved rectangle on a monitor that is gone gives the default size,
# centred. What Windows knows about the window comes from window_info.exe
# (tests/fakes/window_info).
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
tm_appdata "tm-e2e-window-start-$$"
dir=$(dirname "$settings")

# settings_with X Y W H FULLSCREEN BORDERLESS [MAXIMIZED [TOPMOST]]: the
# example file with these values.
settings_with() {
  mkdir -p "$dir"
  sed -e "/\"window\": \[/,/\]/c\  \"window\": [$1, $2, $3, $4]," \
      -e "s/\"fullscreen\": false/\"fullscreen\": $5/" \
      -e "s/\"borderless\": false/\"borderless\": $6/" \
      -e "s/\"maximized\": false/\"maximized\": ${7:-false}/" \
      -e "s/\"topmost\": false/\"topmost\": ${8:-false}/" \
      "$root/tests/data/settings_example.json" >"$settings"
}
topmost() { [ $(( $(tm_field exstyle) & 0x8 )) -ne 0 ]; }
# saved_modes: "maximized fullscreen topmost" of the saved file, and its
# normal rectangle, which every mode keeps.
saved_modes() { tm_saved '"%s %s %s %s" % (s["maximized"], s["fullscreen"], s["topmost"], s["window"])'; }
echo "full screen over a saved frameless window"
settings_with 150 100 700 400 true true
tm_start
tm_wait_field 5 style 0x90000000 || tm_fail "not started in full screen"
tm_wait_field 5 rect "0 0 1280 720" || tm_fail "not over the whole monitor"
xdotool mousemove 640 360 mousemove 650 370
tm_wait_field 5 foreground 1 || tm_fail "the window did not get the focus"
xdotool key F11
tm_wait_field 5 rect "150 100 850 500" || tm_fail "F11 did not give back the saved rectangle"
[ "$(tm_field style)" = 0x10cf0000 ] || tm_fail "framed style expected"
[ "$(tm_field client)" = "700 400" ] || tm_fail "frameless: the client area is the whole window"
tm_close
tr -d ' \n' <"$settings" | grep -q '"window":\[150,100,700,400\]' || tm_fail "saved rectangle changed"
grep -qE '"fullscreen": *false' "$settings" || tm_fail "fullscreen not stored as false"
grep -qE '"borderless": *true' "$settings" || tm_fail "borderless lost"

# Without a window manager a maximized window covers the 1280 x 720 work
# area; its frame hangs over the screen edges.
echo "a saved maximized window comes back maximized"
settings_with 150 100 700 400 false false true
tm_start
tm_wait_field 5 zoomed 1 || tm_fail "not started maximized"
read -r l t r b <<<"$(tm_field rect)"
[ "$l" -le 0 ] && [ "$t" -le 0 ] && [ "$r" -ge 1280 ] && [ "$b" -ge 720 ] || tm_fail "maximized but not over the work area"
tm_close
[ "$(saved_modes)" = "True False False [150, 100, 700, 400]" ] || tm_fail "the save lost the maximized state: $(saved_modes)"

echo "full screen over a saved maximized window: F11 gives it back maximized"
settings_with 150 100 700 400 true false true
tm_start
tm_wait_field 5 style 0x90000000 || tm_fail "not started in full screen"
tm_wait_field 5 rect "0 0 1280 720" || tm_fail "not over the whole monitor"
tm_focus
xdotool key F11
tm_wait_field 5 zoomed 1 || tm_fail "F11 did not give back the maximized window"
[ "$(tm_field style)" = 0x11cf0000 ] || tm_fail "framed and maximized style expected"
tm_close
[ "$(saved_modes)" = "True False False [150, 100, 700, 400]" ] || tm_fail "saved after leaving full screen: $(saved_modes)"

echo "a saved topmost window comes back topmost"
settings_with 150 100 700 400 false false false true
tm_start
topmost || tm_fail "not topmost ($(tm_field exstyle))"
[ "$(tm_field rect)" = "150 100 850 500" ] || tm_fail "not at the saved rectangle"
[ "$(tm_field zoomed)" = 0 ] || tm_fail "maximized without being saved so"
tm_close
[ "$(saved_modes)" = "False False True [150, 100, 700, 400]" ] || tm_fail "the save lost topmost: $(saved_modes)"

echo "a saved window on a monitor that is gone opens at the default size"
settings_with 5000 5000 800 600 false false
tm_start
# 7/10 of the 1280 x 720 work area, 16:9: a 896 x 504 client, centred.
[ "$(tm_field client)" = "896 504" ] || tm_fail "default client size expected"
read -r l t r b <<<"$(tm_field rect)"
dx=$(( l + r - 1280 )); dy=$(( t + b - 720 ))
[ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || tm_fail "not centred"
tm_close
echo "ok"
