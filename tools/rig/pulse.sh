#!/usr/bin/env bash
# A private PulseAudio server for the test rig, so that Wine's WASAPI sees a
# fixed set of endpoints and never the user's real devices.
#
#   pulse.sh start <statedir>   starts it; prints the `export ...` lines that
#                               clients (Wine included) need
#   pulse.sh stop <statedir>    stops it
#
# Endpoints (Wine's winepulse turns each into a WASAPI endpoint whose friendly
# name is the device description):
#   render:  "Lautsprecher" (sink lautsprecher, the default), "Kopfhörer"
#            (sink kopfhoerer), "card_in" (sink card_in: tests play the card's
#            test signal into it); outputs of other layouts: "Lautsprecher 5.1"
#            (surround51: front pair, centre, LFE, backs), "Lautsprecher 7.1"
#            (surround71: the same and the sides), "Kopfhörer 16 Bit"
#            (kopfhoerer16, 16-bit PCM)
#   capture: "Mikrofon (Realtek Audio)" (source mikrofon, the default; silent),
#            "Digital Audio Interface (Cam Link 4K)" (source card, a remap of
#            card_in's monitor: it captures what the tests play into card_in);
#            cards of other layouts, each a remap of its own <name>_in sink's
#            monitor, named so that a virtual card of the name in parentheses
#            finds it: "Digital Audio Interface (Octo Card)" (octo: 7.1, 8
#            channels, the layout of an HDMI card), "Digital Audio Interface
#            (Quad Card)" (quad: front pair and backs), "Digital Audio
#            Interface (Card 16 Bit)" (card16: stereo, 16-bit PCM)
# Nothing plays by itself: a test that needs a signal feeds card_in (or a
# <name>_in) in that sink's own format.
set -euo pipefail
cmd=${1:?start|stop}
state=$(mkdir -p "$2" && cd "$2" && pwd)
dir="$state/pulse"

stop() {
  if [ -f "$state/pulse.pid" ]; then
    pid=$(cat "$state/pulse.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$state/pulse.pid"
  fi
}

if [ "$cmd" = stop ]; then
  stop
  exit 0
fi
[ "$cmd" = start ] || { echo "usage: pulse.sh start|stop <statedir>" >&2; exit 2; }

stop
rm -rf "$dir"
mkdir -p "$dir/runtime" "$dir/state" "$dir/config" "$dir/home"
chmod 700 "$dir/runtime"

# Sample format of every device: what the program meets on most Windows
# machines (48 kHz, stereo, 32-bit float mix format).
spec="rate=48000 channels=2 format=float32le"
# The other layouts, in the channel order of Windows' masks (PulseAudio's
# "rear" is Windows' "back"), so that winepulse's mask for each names the
# positions as a Windows driver would.
map51="rate=48000 format=float32le channels=6 channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right"
map71="rate=48000 format=float32le channels=8 channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right"
mapquad="rate=48000 format=float32le channels=4 channel_map=front-left,front-right,rear-left,rear-right"
spec16="rate=48000 channels=2 format=s16le"
cat >"$dir/rig.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/runtime/native
load-module module-null-source source_name=mikrofon $spec description='Mikrofon (Realtek Audio)'
load-module module-null-sink sink_name=lautsprecher $spec sink_properties=device.description=Lautsprecher
load-module module-null-sink sink_name=kopfhoerer $spec sink_properties=device.description=Kopfhörer
load-module module-null-sink sink_name=card_in $spec sink_properties=device.description=card_in
load-module module-remap-source source_name=card master=card_in.monitor $spec source_properties='device.description="Digital Audio Interface (Cam Link 4K)"'
load-module module-null-sink sink_name=surround51 $map51 sink_properties='device.description="Lautsprecher 5.1"'
load-module module-null-sink sink_name=surround71 $map71 sink_properties='device.description="Lautsprecher 7.1"'
load-module module-null-sink sink_name=kopfhoerer16 $spec16 sink_properties='device.description="Kopfhörer 16 Bit"'
load-module module-null-sink sink_name=octo_in $map71 sink_properties=device.description=octo_in
load-module module-remap-source source_name=octo master=octo_in.monitor $map71 source_properties='device.description="Digital Audio Interface (Octo Card)"'
load-module module-null-sink sink_name=quad_in $mapquad sink_properties=device.description=quad_in
load-module module-remap-source source_name=quad master=quad_in.monitor $mapquad source_properties='device.description="Digital Audio Interface (Quad Card)"'
load-module module-null-sink sink_name=card16_in $spec16 sink_properties=device.description=card16_in
load-module module-remap-source source_name=card16 master=card16_in.monitor $spec16 source_properties='device.description="Digital Audio Interface (Card 16 Bit)"'
set-default-sink lautsprecher
set-default-source mikrofon
PA
# On Windows an unplugged endpoint invalidates its streams; PulseAudio by
# default moves them to the default device instead ("rescue"), so the program
# would silently go on recording the microphone. The rig behaves like Windows.
mkdir -p "$dir/config/pulse"
cat >"$dir/config/pulse/daemon.conf" <<CONF
rescue-streams = no
default-sample-format = float32le
default-sample-rate = 48000
default-sample-channels = 2
CONF
# No autospawn: a client that cannot reach this server must fail, not start
# a server of its own with the user's configuration.
printf 'autospawn = no\n' >"$dir/client.conf"

# pulseaudio refuses nothing as root, but it warns, and in user mode it keeps
# its cookie, state and runtime files under HOME / XDG_*: point all of them
# into the state folder so the rig never touches /root or /run/user. Without
# DISPLAY and with D-Bus disabled it does not try to autolaunch a bus.
(
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" \
         XDG_STATE_HOME="$dir/state" PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
         DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus"
  unset DISPLAY
  exec pulseaudio --system=no --exit-idle-time=-1 -n --daemonize=no -F "$dir/rig.pa" \
       --realtime=no --high-priority=no --log-target=stderr --log-level=warning
) >"$dir/pulse.log" 2>&1 </dev/null &
pid=$!
echo "$pid" >"$state/pulse.pid"

export PULSE_SERVER="unix:$dir/runtime/native" PULSE_CLIENTCONFIG="$dir/client.conf" \
       PULSE_RUNTIME_PATH="$dir/runtime"
for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || { cat "$dir/pulse.log" >&2; exit 1; }
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "pulse.sh: server did not answer" >&2; exit 1; }

echo "export PULSE_SERVER='$PULSE_SERVER'"
echo "export PULSE_CLIENTCONFIG='$PULSE_CLIENTCONFIG'"
echo "export PULSE_RUNTIME_PATH='$PULSE_RUNTIME_PATH'"
