#!/usr/bin/env bash
# Measures the sound delay of the pass-through next to PulseAudio's own
# module-loopback (latency_msec=40) on the same path, and the render buffer
# level. Prints the figures (docs/performance.md, "Sound delay"); checks only
# that every tone burst came through.
#
# Path: bursts are played into the left channel of the null sink "messung".
# The capture endpoint "Messquelle (Delay Probe)" is that sink's left channel;
# the render endpoint "Messziel" writes into its right channel. One recording
# of messung's monitor holds the input (left) and the output (right) on one
# clock; each burst is cross-correlated between them.
# $1 = tallowmere.exe (unused), $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/audio_rig.sh"
audio_rig_start "$2"

bursts=6
python3 - "$work/bursts.raw" "$bursts" <<'PY'
import array, math, sys
rate, n = 48000, int(48000 * 2.2)
buf = array.array('f', [0.0] * (2 * n))
for k in range(int(sys.argv[2])):
    t0, m = int(rate * (0.2 + 0.3 * k)), int(rate * 0.04)  # 40 ms Hann-windowed 1 kHz burst every 300 ms
    for i in range(m):
        buf[2 * (t0 + i)] = 0.5 * (0.5 - 0.5 * math.cos(2 * math.pi * i / m)) * math.sin(2 * math.pi * 1000 * i / rate)
open(sys.argv[1], 'wb').write(buf.tobytes())
PY

pactl load-module module-null-sink sink_name=messung rate=48000 channels=2 format=float32le \
      sink_properties=device.description=Messung >/dev/null
pactl load-module module-remap-source source_name=messquelle master=messung.monitor channels=2 \
      master_channel_map=front-left,front-left channel_map=front-left,front-right remix=no \
      "source_properties='device.description=\"Messquelle (Delay Probe)\"'" >/dev/null
pactl load-module module-remap-sink sink_name=messziel master=messung channels=2 \
      master_channel_map=front-right,front-right channel_map=front-left,front-right remix=no \
      sink_properties=device.description=Messziel >/dev/null

# Records messung while the bursts play; the delays go to $delays.
measure() {
  # A null sink's monitor hands out what it rendered in blocks as long as
  # the latency its clients asked for (up to 2 s), so a recording stopped by
  # a clock loses its tail: take exactly 3 s of frames instead, however late
  # they arrive.
  local bytes=$((48000 * 8 * 3))
  { timeout 10 parecord --device=messung.monitor --raw --format=float32le --rate=48000 --channels=2 \
            --latency-msec=10 2>/dev/null || true; } | head -c "$bytes" >"$work/meas.raw" &
  local rec=$!
  sleep 0.2
  pacat --device=messung --raw --format=float32le --rate=48000 --channels=2 --latency-msec=10 "$work/bursts.raw"
  wait "$rec" || true
  [ "$(stat -c %s "$work/meas.raw")" -eq "$bytes" ] || fail "recording of messung ended early"
  ask delays "Z:$work/meas.raw"
  delays=${reply#delays}
  [ "$(wc -w <<<"$delays")" -eq "$bursts" ] || fail "bursts lost on the way: $reply"
}

summary() { tr ' ' '\n' <<<"$1" | awk 'NF { n++; s += $1; if (n == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
  END { printf "mean %.1f ms (min %.1f, max %.1f, %d bursts)", s / n, lo, hi, n }'; }

driver_start
ask_list render
target=$(endpoint_id Messziel) || fail "no Messziel endpoint"
ask source auto Delay Probe
ask output id "$target"
wait_state Running 5000
wait_field 4 Messziel 5000
wait_state Running 5000
sleep 0.5
measure
program=$delays
ask buffer 1000
set -- $reply
buffer="min $2 ms, mean $3 ms, max $4 ms"
driver_stop

loopback=$(pactl load-module module-loopback source=messquelle sink=messziel latency_msec=40)
sleep 1
driver_start  # only for the analysis
measure
reference=$delays
driver_stop
pactl unload-module "$loopback"

echo "sound delay, tallowmere pass-through: $(summary "$program")"
echo "sound delay, module-loopback latency_msec=40: $(summary "$reference")"
echo "render buffer level while running: $buffer"
