#!/usr/bin/env bash
# The real tallowmere.exe under Wine + Xvfb, driven by xdotool: F11 and
# Alt+Enter toggle full screen (and Alt+Enter leaves no menu mode behind),
# the pointer hides in full screen after a quiet spell, the wheel changes
# the volume that reaches the settings file, WM_CLOSE ends it. What Windows knows about the
# window comes from window_info.exe (tests/fakes/window_info).
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
tm_appdata "tm-e2e-window-$$"

tm_start
[ "$(tm_field style)" = 0x10cf0000 ] || tm_fail "framed style expected"
[ "$(tm_field title)" = Tallowmere ] || tm_fail "title"
normal=$(tm_field rect)
tm_focus

echo "F11 toggles full screen"
xdotool key F11
tm_wait_field 5 rect "0 0 1280 720" || tm_fail "F11: not over the whole monitor"
[ "$(tm_field style)" = 0x90000000 ] || tm_fail "F11: popup style expected"
xdotool key F11
tm_wait_field 5 rect "$normal" || tm_fail "F11 again: not back at $normal"
[ "$(tm_field style)" = 0x10cf0000 ] || tm_fail "F11 again: framed style expected"

echo "Alt+Enter toggles and leaves no menu mode"
xdotool key alt+Return
tm_wait_field 5 rect "0 0 1280 720" || tm_fail "Alt+Enter: not full screen"
sleep 0.3
[ "$(tm_field menumode)" = 0 ] || tm_fail "Alt+Enter left the window in menu mode"
# A following key still reaches the window (in menu mode the menu loop would eat it).
xdotool key F11
tm_wait_field 5 rect "$normal" || tm_fail "the key after Alt+Enter did not arrive"
xdotool key alt+Return
tm_wait_field 5 style 0x90000000 || tm_fail "Alt+Enter (2): not full screen"
xdotool key alt+Return
tm_wait_field 5 rect "$normal" || tm_fail "Alt+Enter (3): not back"
[ "$(tm_field menumode)" = 0 ] || tm_fail "menu mode after Alt+Enter (3)"

echo "the pointer hides after 2 s in full screen"
xdotool key F11
tm_wait_field 5 style 0x90000000 || tm_fail "F11: not full screen"
xdotool mousemove_relative -- 7 3
moved=$(tm_now_ms)
sleep 1
[ "$(tm_field cursor)" = shown ] || tm_fail "pointer hidden 1 s after a movement"
tm_wait_field 4 cursor hidden || tm_fail "pointer still shown 5 s after the last movement"
took=$(( $(tm_now_ms) - moved ))
echo "  hidden after ${took} ms"
[ "$took" -ge 1900 ] || tm_fail "pointer hidden too early (${took} ms)"
xdotool mousemove_relative -- -7 -3
tm_wait_field 3 cursor shown || tm_fail "pointer not shown again after a movement"
xdotool key F11
tm_wait_field 5 rect "$normal" || tm_fail "F11: not back"

echo "the wheel changes the saved volume"
xdotool click 5 click 5 click 5
# Saved by the first tick more than 2 s after the change.
for _ in $(seq 1 80); do
  grep -qE '"volume": *0\.85([^0-9]|$)' "$settings" 2>/dev/null && break
  sleep 0.1
done
grep -qE '"volume": *0\.85([^0-9]|$)' "$settings" 2>/dev/null ||
  tm_fail "volume 0.85 not in $settings: $(cat "$settings" 2>/dev/null || echo missing)"

echo "closing"
tm_close
grep -qE '"fullscreen": *false' "$settings" || tm_fail "fullscreen not false in the saved settings"
echo "ok"
