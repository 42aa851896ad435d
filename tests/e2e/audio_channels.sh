#!/usr/bin/env bash
# The card's sound channels through the real tallowmere.exe under Wine, on a
# PulseAudio of its own with three more cards beside the rig's
# (tests/e2e/lib/audio_rig.sh): one that delivers its tone on the left only,
# one with a single channel, one at 44.1 kHz. Each run has one virtual card
# whose name finds its own sound input; the output is the 48 kHz stereo
# "Lautsprecher", recorded and measured per channel (channel_figures).
#   left-only card: the left speaker only as delivered; both speakers with
#     "Linker Kanal auf beiden Seiten" (chosen in the menu, at once, saved
#     in the card's profile); both at half the level with "Mono"; back to
#     "wie geliefert", the profile goes again.
#   one-channel card: both speakers, whatever the choice (a profile written
#     before the start, then the menu).
#   44.1 kHz card: the tone at its own pitch on the 48 kHz output.
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# audio_rig.sh first: common.sh's variables and its exit trap are the ones
# that stay (this script runs the program, not only the audio thread).
. "$here/lib/audio_rig.sh"
. "$here/lib/common.sh"
tm_init "$@"
tm_rig
tm_prefix
tm_pulse
tm_on_exit card_sources_stop

dash=$(printf '\xe2\x80\x93')
left_only_source "Digital Audio Interface (Left Card)"
mono_source "Digital Audio Interface (Mono Card)"
card44_source "Digital Audio Interface (Card 44k)"

# start_card NAME N [PROFILE]: the virtual card NAME (link number N) alone,
# its profile's members (JSON) in the settings file if given; the program in
# German, its window under the pointer, the card running.
start_card() {
  link="\\\\?\\usb#vid_1234&pid_000$2#7&2a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"
  key=$(printf '%s' "$link" | tr 'A-Z' 'a-z')
  printf 'device "%s" "%s"\n  type NV12 640x360 30/1\n' "$1" "$link" >"$work/card.txt"
  export TM_VIRTUAL_CARD="$work/card.txt"
  mkdir -p "$(dirname "$settings")"
  if [ -n "${3:-}" ]; then
    python3 - "$settings" "$key" "$3" <<'PY'
import json, sys
json.dump({"hint_shown": 5, "devices": {sys.argv[2]: json.loads(sys.argv[3])}}, open(sys.argv[1], "w"))
PY
  else
    echo '{"hint_shown": 5}' >"$settings"
  fi
  tm_start --lang de
  card_title="$1 $dash Tallowmere"
  tm_until 10 eval '[ "$(tm_field title)" = "$card_title" ]' || tm_fail "the card $1 is not running"
  tm_focus
}

# menu KEYS...: right click in the window, the menu, the keys (tests/e2e/menu.sh).
# Top level: 8 Tonkanäle: wie geliefert, 9 Linker Kanal auf beiden Seiten, 10 Mono.
menu() {
  xdotool mousemove "$cx" "$cy" click 3
  tm_wait_field 5 menumode 1 || tm_fail "the right click opened no menu"
  sleep 0.2
  xdotool key --delay 60 "$@"
  tm_until 5 eval '[ "$(tm_field menumode)" != 1 ]' || tm_fail "the menu is still open after: $*"
}
downs() { local k=() i; for ((i = 0; i < $1; i++)); do k+=(Down); done; echo "${k[@]}"; }
choose() {  # choose 8|9|10
  # shellcheck disable=SC2046
  menu $(downs "$1") Return
}

# One channel's figures against an amplitude range: lo 0 means silence
# (the peak below hi); else the tone, at 1 kHz within $pitch Hz, in most of
# the recording.
pitch=10
channel_ok() {  # channel_ok "<peak> <amplitude> <Hz> <share>" lo hi
  awk -v figures="$1" -v lo="$2" -v hi="$3" -v d="$pitch" 'BEGIN {
    split(figures, v, " "); peak = v[1]; amp = v[2]; hz = v[3]; share = v[4];
    if (lo == 0) exit !(peak < hi);
    exit !(amp >= lo && amp <= hi && hz > 1000 - d && hz < 1000 + d && share >= 0.5);
  }'
}
# output_is LEFT_LO LEFT_HI RIGHT_LO RIGHT_HI: a second of what the program
# plays on Lautsprecher, both channels as asked.
output_is() {
  [ "$(streams_on lautsprecher)" -ge 1 ] || return 1
  record_frames lautsprecher.monitor 1
  channel_figures "$work/rec.raw"
  channel_ok "$left" "$1" "$2" && channel_ok "$right" "$3" "$4"
}
expect_output() {  # expect_output WHAT LEFT_LO LEFT_HI RIGHT_LO RIGHT_HI
  local what=$1
  shift
  tm_until 10 output_is "$@" || tm_fail "$what: wanted left [$1, $2], right [$3, $4]; got left $left, right $right"
  echo "  $what: left $left, right $right (peak, amplitude, Hz, share sounding)"
}
left=""; right=""
full=(0.45 0.55) half=(0.22 0.28) silent=(0 0.01)

echo "[$SECONDS s] a card with sound on the left only"
start_card "Left Card" 1
expect_output "as delivered" "${full[@]}" "${silent[@]}"
choose 9
expect_output "Linker Kanal auf beiden Seiten" "${full[@]}" "${full[@]}"
tm_wait_saved 6 "s['devices'][r'$key']['audio_channels']" left || tm_fail "Linker Kanal: not saved in the profile"
choose 10
expect_output "Mono" "${half[@]}" "${half[@]}"
tm_wait_saved 6 "s['devices'][r'$key']['audio_channels']" mono || tm_fail "Mono: not saved in the profile"
choose 8
expect_output "wie geliefert" "${full[@]}" "${silent[@]}"
tm_wait_saved 6 "len(s['devices'])" 0 || tm_fail "wie geliefert: the profile at its defaults stays"
tm_close
grep -q '"devices": {}' "$settings" || tm_fail "devices not written as {}"
! grep -q audio_channels "$settings" || tm_fail "the default channel choice is written"

echo "[$SECONDS s] a card with one channel, its profile saying left"
start_card "Mono Card" 2 '{"audio_channels": "left"}'
expect_output "one channel, left" "${full[@]}" "${full[@]}"
choose 10
expect_output "one channel, Mono" "${full[@]}" "${full[@]}"
choose 8
expect_output "one channel, wie geliefert" "${full[@]}" "${full[@]}"
tm_close

echo "[$SECONDS s] a card at 44.1 kHz on the 48 kHz output"
# Played at the output's rate without conversion it would sound at 1088 Hz;
# the resampler's correction moves it by 2 Hz at most (2000 ppm).
pitch=5
start_card "Card 44k" 3
expect_output "44.1 kHz" "${full[@]}" "${full[@]}"
tm_close

echo "[$SECONDS s] audio channels: all checks passed"
