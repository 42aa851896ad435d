#!/usr/bin/env bash
# Builds tallowmere.exe and starts it under Wine with the virtual capture card
# (colour bars, a moving block, a frame counter) and a test melody on the
# card's sound input. Runs on Wine 10 (the program's own shader, compiled by
# Wine's D3DCompile) when setup could build its root, else on Debian's Wine 8
# with the shader-compiler stand-in; TM_WINE=8 chooses Wine 8. Uses the desktop's
# display when there is one, else a virtual display (screenshots are saved
# every few seconds, see below). Ctrl+C stops it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh --wine10-optional
if [ -z "${TM_WINE:-}" ]; then
  if bash tools/rig/wine10-root.sh ready; then
    export TM_WINE=10
  else
    echo "run: Wine 10 is not available here (tools/setup.sh could not build its root); running on Wine 8 with the shader stand-in"
    export TM_WINE=8
  fi
fi

# The build's settings are the mingw-run preset's; the folder is always named
# here: the preset's own build/run unless TM_BUILD moves it.
build=${TM_BUILD:-$root/build}/run
echo "run: building (first time takes a minute) ..."
cmake --preset mingw-run -B "$build" >/dev/null
# The fakes are test targets: build the program and exactly the fakes it runs with.
cmake --build "$build" -j "$(nproc)" --target tallowmere tallowmere_fake_mf d3dcompiler_standin fake_magewell >/dev/null 2>&1 ||
  cmake --build "$build" -j "$(nproc)" >/dev/null

state=$(mktemp -d /tmp/tallowmere-run.XXXXXX)
desktop=""
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then desktop=$DISPLAY; fi
user_pulse=""
if pactl info >/dev/null 2>&1; then user_pulse=$(pactl info | sed -n 's/^Server String: //p'); fi

cleanup() {
  [ -n "${feeder:-}" ] && kill "$feeder" 2>/dev/null
  [ -n "${shooter:-}" ] && kill "$shooter" 2>/dev/null
  bash tools/rig/stop.sh "$state" >/dev/null 2>&1
  echo "run: stopped."
}
trap cleanup EXIT
trap 'exit 0' INT TERM

TM_DISPLAY=$desktop bash tools/rig/start.sh "$state" >/dev/null
. "$state/env"

# Sound: the card's input is the rig's "Digital Audio Interface (Cam Link 4K)",
# fed from its card_in sink. With a sound server on this machine, the
# program's output ("Lautsprecher") is tunnelled to it, so it is heard.
if [ -n "$user_pulse" ] && [ -n "${PULSE_SERVER:-}" ]; then
  case $user_pulse in /*) user_pulse="unix:$user_pulse" ;; esac
  pactl load-module module-tunnel-sink server="$user_pulse" sink_name=speakers \
        sink_properties=device.description=Lautsprecher >/dev/null 2>&1 &&
    pactl set-default-sink speakers >/dev/null 2>&1 && echo "run: sound goes to this machine's default output"
fi
if [ -n "${PULSE_SERVER:-}" ]; then
  melody="$state/melody.wav"
  sox -n -r 48000 -c 2 -b 16 "$melody" synth 0.25 pluck C4 : synth 0.25 pluck E4 : synth 0.25 pluck G4 \
      : synth 0.5 pluck C5 : synth 0.5 sine 0 vol 0.5 2>/dev/null || true
  ( while :; do paplay --device=card_in "$melody" 2>/dev/null || sleep 1; done ) &
  feeder=$!
fi

card="$state/card.txt"
cat >"$card" <<'CARD'
device "Cam Link 4K" "\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  type NV12 1920x1080 60/1 matrix=bt709 range=limited
  type YUY2 1280x720 60/1
  type NV12 1280x720 50/1
CARD

export TM_VIRTUAL_CARD="$card"
export WINEDLLOVERRIDES="$TM_WINE_OVERRIDES"
if [ -z "$desktop" ]; then
  shots="$state/screen.png"
  ( while sleep 3; do import -window root "$shots.tmp.png" 2>/dev/null && mv "$shots.tmp.png" "$shots"; done ) &
  shooter=$!
  echo "run: no desktop display; running on a virtual one. A screenshot of it is saved every 3 s to $shots"
fi
echo "run: tallowmere.exe is starting on $(wine --version 2>/dev/null). Right-click for the menu, I for the info panel. Press Ctrl+C here to stop."
wine "$build/bin/tallowmere.exe" "$@" || true
