#!/usr/bin/env bash
# The card's sound end to end through the audio thread, under Wine, on a
# private PulseAudio: matching, the signal path with volume and mute, output
# changes, a card that goes away and comes back, switching the sound off.
# $1 = tallowmere.exe (unused: the thread runs in audio_driver.exe beside it),
# $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/audio_rig.sh"
audio_rig_start "$2"

driver_start

# No card name has arrived yet; the microphone must not be picked.
wait_state NoMatch 5000
[ -z "$(field 2)" ] || fail "a source was chosen without a card name: $reply"

ask_list capture
for name in "Mikrofon (Realtek Audio)" "Digital Audio Interface (Cam Link 4K)"; do
  endpoint_id "$name" >/dev/null || fail "capture endpoint \"$name\" missing: ${endpoints[*]}"
done
ask_list render
for name in Lautsprecher Kopfhörer; do
  endpoint_id "$name" >/dev/null || fail "render endpoint \"$name\" missing: ${endpoints[*]}"
done
phones=$(endpoint_id Kopfhörer)

ask source auto Cam Link 4K
wait_state Running 5000
[ "$(field 2)" = "Digital Audio Interface (Cam Link 4K)" ] || fail "wrong source: $reply"
default_output=$(field 5)

feed_tone
hear lautsprecher.monitor 0.48 0.52
echo "volume 1: $heard"

# The same source command again does not reopen the capture stream.
stream_before=$(pactl list short source-outputs | awk '$2 == "'"$(pactl list short sources | awk '$2=="card"{print $1}')"'" && $4 == "protocol-native.c" {print $1}')
ask source auto Cam Link 4K
sleep 0.4
stream_after=$(pactl list short source-outputs | awk '$2 == "'"$(pactl list short sources | awk '$2=="card"{print $1}')"'" && $4 == "protocol-native.c" {print $1}')
[ -n "$stream_before" ] && [ "$stream_before" = "$stream_after" ] ||
  fail "capture stream changed on a repeated command: $stream_before -> $stream_after"

ask volume 0.5
hear lautsprecher.monitor 0.12 0.13
echo "volume 0.5: $heard"
ask mute 1
hear lautsprecher.monitor 0 0.0001
echo "muted: $heard"
ask mute 0
ask volume 1

# Another output moves the sound there.
ask output id "$phones"
hear kopfhoerer.monitor 0.48 0.52
echo "on Kopfhörer: $heard"
wait_no_stream lautsprecher 2000
ask state
[ "$(field 4)" = Kopfhörer ] || fail "output not reported: $reply"

# An output id that no longer exists falls back to the default output.
ask output id "{0.0.0.00000000}.{00000000-0000-0000-0000-00000000dead}"
hear lautsprecher.monitor 0.48 0.52
ask state
[ "$(field 5)" = "$default_output" ] || fail "no fallback to the default output: $reply"

# The card goes away: the stream fails, and it runs again once the card is
# back, without a restart. (Wine 8 keeps a process's endpoint list from its
# first enumeration, so the vanished card is still listed there and the
# retries fail instead of finding no match; a new process sees no match.)
card_module=$(pactl list short modules | awk '$2 == "module-remap-source" && /source_name=card /{print $1}')
[ -n "$card_module" ] || fail "no card module"
pactl unload-module "$card_module"
wait_state Failed 3000
echo "card gone: $(field 1)"
wait_no_stream lautsprecher 2000
(
  coproc DRV { exec wine "$driver" 2>/dev/null; }
  drvpid=$DRV_PID
  ask source auto Cam Link 4K
  wait_state NoMatch 5000
  ask quit
  wait "$drvpid" 2>/dev/null || true
) || fail "a new process still found the card"
pactl load-module module-remap-source source_name=card master=card_in.monitor rate=48000 channels=2 \
      format=float32le "source_properties='device.description=\"Digital Audio Interface (Cam Link 4K)\"'" >/dev/null
wait_state Running 5000
hear lautsprecher.monitor 0.48 0.52
echo "card back: $heard"

ask source off
wait_state Off 2000
[ -z "$(field 2)" ] || fail "source left set when off: $reply"
wait_no_stream lautsprecher 2000

driver_stop
echo "audio pass-through: all checks passed"
