#!/usr/bin/env bash
# Counts the cuts of the sound pass-through against a card source off by a
# chosen clock error, next to PulseAudio's module-loopback on the same path.
#   measure_continuity.sh BUILD PPM SETTLE_S RECORD_S [loopback]
# Prints "program ppm=.. cuts=.. inserted=.. gaps=.. detail" (and the same
# for module-loopback latency_msec=20 with "loopback"). Needs TM_RIG (or
# starts a private rig).
set -euo pipefail
. "$(dirname "$0")/../tests/e2e/lib/audio_rig.sh"
audio_rig_start "$1"
ppm=$2 settle=$3 seconds=$4
drift_source "$ppm"
driver_start
ask source auto Drift Card
wait_state Running 5000
sleep "$settle"
ask counts
echo "after settling counts(dropped refills capture_lost discont target ppm lastdrop)=${reply#counts }"
record_frames lautsprecher.monitor "$seconds" &
rec=$!
ask buffer $(( seconds > 25 ? 25000 : seconds * 1000 - 500 ))
buffer=${reply#buffer }
wait "$rec"
ask counts
counts=${reply#counts }
continuity "$work/rec.raw"
[ "$tones" = 1 ] || fail "no tones recorded: $reply"
echo "program counts(dropped refills capture_lost discont target ppm lastdrop)=$counts ppm=$ppm cuts=$cuts inserted=$inserted gaps=$gaps buffer(min mean max)=$buffer detail:$cut_detail"
ask source off
wait_state Off 2000
if [ "${5:-}" = loopback ]; then
  lb=$(pactl load-module module-loopback source=drift sink=lautsprecher latency_msec=20)
  sleep "$settle"
  record_frames lautsprecher.monitor "$seconds"
  continuity "$work/rec.raw"
  [ "$tones" = 1 ] || fail "no tones recorded: $reply"
  echo "loopback20 ppm=$ppm cuts=$cuts inserted=$inserted gaps=$gaps detail:$cut_detail"
  pactl unload-module "$lb"
fi
driver_stop
