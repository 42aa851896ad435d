#!/usr/bin/env bash
# The rig's display: Xorg with the dummy video driver, so that Wine sees what
# a user's Windows shows (real mode timings, hence a refresh rate; outputs
# that xrandr adds, moves, changes and removes; a work area), started
# headless with a config and log of its own in the rig's folder.
#
#   display.sh start STATE   starts it, prints the display number; writes
#                            STATE/display, STATE/display.pid and
#                            STATE/display-kind ("xorg" or "xvfb")
#
# Xvfb stays only as the fallback where Xorg cannot start (no dummy driver,
# a server that refuses): its one mode reports 0 Hz, it cannot change mode
# and has one monitor, so the tests of monitors and refresh rates cannot run
# there (they fail, never skip, in CI).
set -euo pipefail
[ "${1:-}" = start ] && [ -n "${2:-}" ] || { echo "usage: display.sh start STATE" >&2; exit 2; }
state=$2

# Modes: the ones the tests switch between, with CEA/CVT timings, so that
# both Wines read the rates the names say. The dummy driver's default pixel
# clock limit (300 MHz) drops 2160p60 and 1440p144; DacSpeed raises it.
write_config() {
  cat >"$state/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 256000
  DacSpeed 1200
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Option "ReducedBlanking"
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1920x1080_50" 148.50 1920 2448 2492 2640 1080 1084 1089 1125 +hsync +vsync
  Modeline "1920x1080_59.94" 148.35 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1280x720" 74.25 1280 1390 1430 1650 720 725 730 750 +hsync +vsync
  Modeline "1680x1050" 146.25 1680 1784 1960 2240 1050 1053 1059 1089 -hsync +vsync
  Modeline "2560x1440_144" 586.36 2560 2608 2640 2720 1440 1443 1448 1497 +hsync -vsync
  Modeline "3840x2160" 594.00 3840 4016 4104 4400 2160 2168 2178 2250 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
    Modes "1920x1080"
  EndSubSection
EndSection
CONF
}

# Both servers pick a free display number themselves (-displayfd), so rigs
# started at the same time never collide.
wait_number() {
  local pid=$1
  for _ in $(seq 1 100); do
    [ -s "$state/display" ] && break
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -s "$state/display" ]
}

start_xorg() {
  local xorg=/usr/lib/xorg/Xorg
  [ -x "$xorg" ] && [ -f /usr/lib/xorg/modules/drivers/dummy_drv.so ] || return 1
  write_config
  : >"$state/display"
  "$xorg" -displayfd 3 -noreset -nolisten tcp -config "$state/xorg.conf" -logfile "$state/xorg.log" \
    3>"$state/display" >"$state/xorg.out" 2>&1 &
  local pid=$!
  echo "$pid" >"$state/display.pid"
  if ! wait_number "$pid"; then
    kill "$pid" 2>/dev/null || true
    rm -f "$state/display.pid"
    return 1
  fi
  echo xorg >"$state/display-kind"
}

start_xvfb() {
  : >"$state/display"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$state/display.pid"
  wait_number "$pid" || { echo "display: neither Xorg (dummy) nor Xvfb started" >&2; exit 1; }
  echo xvfb >"$state/display-kind"
}

if ! start_xorg; then
  echo "display: Xorg with the dummy driver did not start (see $state/xorg.log); falling back to Xvfb, which has one 0 Hz monitor" >&2
  start_xvfb
fi
tr -dc '0-9' <"$state/display"
echo
