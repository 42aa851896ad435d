# Shared by tests/e2e/audio_*.sh (sourced, not run): a private PulseAudio for
# one script, the audio driver as a co-process, recording and analysis.
#   audio_rig_start <build dir>   rig env, own PulseAudio, helpers ready
#   driver_start / driver_stop    audio_driver.exe as co-process DRV
#   ask <command...>              one answer line into $reply
#   ask_list <capture|render>     endpoint lines into the array $endpoints
#   record <source> <seconds>     parecord into $work/rec.raw
#   wait_state <State> <ms>       until the driver reports that state
#   wait_field <n> <value> <ms>   until field n of the state line reads value
#   feed_tone                     1 kHz into the card's sink, until the end
#   drift_source <ppm>            capture endpoint "Digital Audio Interface
#                                 (Drift Card)": two steady tones (1234.5 Hz
#                                 left, 1733.7 Hz right) from a clock off by
#                                 <ppm> (tools/rig/paced_source.py), until the end
#   record_frames <source> <s> [<file>]  exactly <s> seconds of frames into
#                                 <file> (default $work/rec.raw), after the
#                                 first TM_RECORD_SKIP_MS
#   rig_realtime                  the rig's own parts (this PulseAudio, the
#                                 card source's writer, the recorders) at a
#                                 real-time priority where the system allows it
#   continuity <file>             the driver's cut count of the two tones in
#                                 <file>: $cuts $inserted $gaps, $blocks (20 ms
#                                 blocks in all), $bad (blocks inside those
#                                 events), $cut_detail, and
#                                 $tones (1 when both tones were there)
#   card_source <name> <description> <rate> <channels> [left]
#                                 capture endpoint <description>: a steady
#                                 1 kHz tone (amplitude 0.5) at that rate and
#                                 channel count, played into the null sink
#                                 <name>_in, whose monitor the source remaps;
#                                 with "left", silence on every channel but
#                                 the first; until the end
#   card44_source <description>   such a card at 44.1 kHz, stereo
#   mono_source <description>     such a card with one channel, 48 kHz
#   left_only_source <description>
#                                 such a card, stereo at 48 kHz, the tone on
#                                 the left only
#   channel_figures <file>        both channels of a 48 kHz stereo float
#                                 recording, "$left" and "$right", each
#                                 "<peak> <amplitude> <Hz> <share>": the tone's
#                                 amplitude and pitch where it sounds, and the
#                                 share of 5 ms blocks where it does
#   streams_on <sink>             how many streams play into it
#   wait_no_stream <sink> <ms>    until none does
#   hear <source> <lo> <hi>       until the left channel of <source> shows a
#                                 steady 1 kHz tone with a peak in [lo, hi]
#                                 (lo = 0: silence below hi); 6 s deadline

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
own_rig=""
work=""
feeder=""
drvpid=""
drifter=""
card_feeders=()
rt=()


fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs on every exit, failures included: nothing here may stop it early.
audio_rig_cleanup() {
  set +e
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null
  [ -n "$drifter" ] && kill "$drifter" 2>/dev/null
  card_sources_stop
  if [ -n "$drvpid" ]; then
    kill "$drvpid" 2>/dev/null
    wait "$drvpid" 2>/dev/null
  fi
  [ -n "$work" ] && bash "$root/tools/rig/pulse.sh" stop "$work"
  [ -n "$own_rig" ] && bash "$root/tools/rig/stop.sh" "$own_rig" && rm -rf "$own_rig"
  [ -n "$work" ] && rm -rf "$work"
  return 0
}

audio_rig_start() {
  build=$1
  driver="$build/bin/audio_driver.exe"
  [ -f "$driver" ] || fail "no $driver"
  if [ -z "${TM_RIG:-}" ] || [ ! -f "$TM_RIG/env" ]; then
    own_rig=$(mktemp -d /tmp/tm-rig.XXXXXX)
    bash "$root/tools/rig/start.sh" "$own_rig" >/dev/null
    TM_RIG=$own_rig
  fi
  # shellcheck disable=SC1091
  . "$TM_RIG/env"
  work=$(mktemp -d /tmp/tm-audio.XXXXXX)
  trap audio_rig_cleanup EXIT
  # A server of this script's own: the checks below unload and load devices,
  # which must not disturb tests that run beside them on the shared rig.
  eval "$(bash "$root/tools/rig/pulse.sh" start "$work")"
}

driver_start() {
  coproc DRV { exec wine "$driver" 2>/dev/null; }
  drvpid=$DRV_PID
}

driver_stop() {
  ask quit
  [ "$reply" = bye ] || fail "driver did not stop: $reply"
  wait "$drvpid" 2>/dev/null || true
  drvpid=""
}

ask() {
  printf '%s\n' "$*" >&"${DRV[1]}"
  IFS= read -r -t 30 reply <&"${DRV[0]}" || fail "no answer to: $*"
  reply=${reply%$'\r'}
}

ask_list() {
  printf 'list %s\n' "$1" >&"${DRV[1]}"
  endpoints=()
  local l
  while IFS= read -r -t 30 l <&"${DRV[0]}"; do
    l=${l%$'\r'}
    [ "$l" = end ] && return 0
    endpoints+=("$l")
  done
  fail "endpoint list incomplete"
}

# The id of the endpoint called $1 in $endpoints.
endpoint_id() {
  local e
  for e in "${endpoints[@]}"; do
    [ "${e#*$'\t'}" = "$1" ] && { printf '%s' "${e%%$'\t'*}"; return 0; }
  done
  return 1
}

# Field $1 (1 = state, 2 = source name, 3 = source id, 4 = output name,
# 5 = output id, 6 = buffer ms) of the last "state" answer in $reply.
field() {
  local s=${reply#state }
  s=${s#timeout state }
  printf '%s' "$s" | cut -d $'\t' -f "$1"
}

now_ms() { date +%s%3N; }

# Recorded through standard output: given a file name, parecord 16 writes
# nothing for the first half second or so (a 0.4 s recording came out empty).
record() {
  timeout "$2" parecord --device="$1" --raw --format=float32le --rate=48000 --channels=2 \
          --latency-msec=10 >"$work/rec.raw" 2>/dev/null || true
}

# 1 kHz sine, amplitude 0.5, both channels, into the card's sink.
feed_tone() {
  sox -n -r 48000 -c 2 -b 32 -e floating-point -t raw - synth 120 sine 1000 vol 0.5 2>/dev/null |
    pacat --device=card_in --raw --format=float32le --rate=48000 --channels=2 --latency-msec=20 &
  feeder=$!
}

# Streams playing into the sink called $1. The private server has no other
# clients, so on the output sinks these are the program's. (A sink without
# streams records as nothing at all, so silence there is checked this way.)
streams_on() {
  local index
  index=$(pactl list short sinks | awk -v n="$1" '$2 == n {print $1}')
  pactl list short sink-inputs | awk -v i="$index" '$2 == i' | wc -l
}

# Waits up to $2 ms until no stream plays into sink $1.
wait_no_stream() {
  local deadline=$(( $(now_ms) + $2 ))
  while [ "$(streams_on "$1")" -ne 0 ]; do
    [ "$(now_ms)" -ge "$deadline" ] && fail "still a stream on $1"
    sleep 0.02
  done
}

hear() {
  local src=$1 lo=$2 hi=$3 deadline=$(( $(now_ms) + 6000 ))
  while :; do
    record "$src" 0.4
    ask tone "Z:$work/rec.raw" 2 0
    set -- $reply
    local freq=$2 rms=$3 peak=$4 frames=$5
    # A recording that came out short proves nothing, silence least of all.
    if [ "$frames" -ge 9600 ] &&
       awk -v f="$freq" -v r="$rms" -v p="$peak" -v lo="$lo" -v hi="$hi" 'BEGIN {
         if (lo == 0) exit !(p < hi);
         # steady: no gaps (rms of a sine is peak/sqrt 2), and the right pitch
         exit !(p >= lo && p <= hi && f > 990 && f < 1010 && r > 0.65 * p);
       }'; then
      heard="$freq Hz, rms $rms, peak $peak"
      return 0
    fi
    [ "$(now_ms)" -ge "$deadline" ] && fail "on $src wanted peak in [$lo, $hi], got $reply"
  done
}

# Waits up to $3 ms until field $1 of the state reads $2.
wait_field() {
  local deadline=$(( $(now_ms) + $3 ))
  while :; do
    ask state
    [ "$(field "$1")" = "$2" ] && return 0
    [ "$(now_ms)" -ge "$deadline" ] && fail "wanted field $1 = $2, got: $reply"
    sleep 0.02
  done
}

# Waits up to $2 ms for the driver's state kind $1.
wait_state() {
  ask wait "$1" "$2"
  case "$reply" in
    "state $1"*) return 0 ;;
    *) fail "wanted state $1, got: $reply" ;;
  esac
}

# module-pipe-source delivers what its FIFO brings, at the writer's pace. It
# makes the FIFO itself (and refuses one that exists).
drift_source() {
  local fifo="$work/drift.fifo"
  pactl load-module module-pipe-source source_name=drift file="$fifo" rate=48000 channels=2 format=float32le \
        "source_properties='device.description=\"Digital Audio Interface (Drift Card)\"'" >/dev/null
  "${rt[@]}" python3 "$root/tools/rig/paced_source.py" "$fifo" "$1" &
  drifter=$!
}

# Beside the rig's own card (card_in, 48 kHz stereo): cards in the other
# forms a capture card's sound input comes in. Wine's capture mix format
# follows the source's rate and channel count (docs/wine-notes.md), so the
# program meets each as it would on Windows. A remap of the null sink's
# monitor gives the endpoint its exact name (the monitor itself would be
# "Monitor of ..."), as pulse.sh does for the rig's card.
card_source() {
  local name=$1 description=$2 rate=$3 channels=$4 mix=""
  local spec="rate=$rate channels=$channels format=float32le"
  pactl load-module module-null-sink sink_name="${name}_in" $spec \
        sink_properties=device.description="${name}_in" >/dev/null
  pactl load-module module-remap-source source_name="$name" master="${name}_in.monitor" $spec \
        "source_properties='device.description=\"$description\"'" >/dev/null
  # sox's remix: "1" the tone, "0" a silent channel.
  if [ "${5:-}" = left ]; then
    mix="remix 1"
    for (( c = 1; c < channels; c++ )); do mix+=" 0"; done
  fi
  sox -n -r "$rate" -c "$channels" -b 32 -e floating-point -t raw - synth 600 sine 1000 vol 0.5 $mix 2>/dev/null |
    pacat --device="${name}_in" --raw --format=float32le --rate="$rate" --channels="$channels" \
          --latency-msec=20 &
  card_feeders+=("$!")
}
card44_source() { card_source card44 "$1" 44100 2; }
mono_source() { card_source mono "$1" 48000 1; }
left_only_source() { card_source left_only "$1" 48000 2 left; }

card_sources_stop() {
  local p
  for p in "${card_feeders[@]}"; do kill "$p" 2>/dev/null; done
  card_feeders=()
  return 0
}

# On a loaded machine Wine's output may run dry for a few milliseconds now
# and then (the continuity check counts such gaps against the rig's floor):
# figures over the whole recording would then say "the wrong level, the
# wrong pitch" where the question is only which speaker plays what. So the
# amplitude is the median over the blocks where the tone sounds, and the
# pitch the median of the periods that lie wholly inside such blocks, each
# period from two rising zero crossings placed between their samples.
channel_figures() {
  local figures
  figures=$(python3 - "$1" <<'PY'
import array, math, statistics, sys
a = array.array("f")
raw = open(sys.argv[1], "rb").read()
a.frombytes(raw[: len(raw) // 8 * 8])
rate, block = 48000, 240
for ch in (0, 1):
    x = a[ch::2]
    peak = max((abs(v) for v in x), default=0.0)
    n = len(x) // block
    rms = [math.sqrt(sum(v * v for v in x[b * block:(b + 1) * block]) / block) for b in range(n)]
    loud = [r > 0.02 for r in rms]
    amp = statistics.median([r for r, l in zip(rms, loud) if l]) * math.sqrt(2) if any(loud) else 0.0
    crossings = [i - 1 + x[i - 1] / (x[i - 1] - x[i]) for i in range(1, n * block) if x[i - 1] < 0 <= x[i]]
    periods = [b - a_ for a_, b in zip(crossings, crossings[1:])
               if all(loud[int(a_) // block:int(b) // block + 1])]
    hz = rate / statistics.median(periods) if periods else 0.0
    print("%.4f %.4f %.2f %.2f" % (peak, amp, hz, sum(loud) / n if n else 0.0))
PY
)
  { read -r left; read -r right; } <<<"$figures"
  [ -n "$right" ] || fail "no figures of $1"
}

# A monitor hands out what its sink rendered in blocks as long as its
# clients' latency, so a recording stopped by a clock loses its tail: take
# exactly the frames asked for, however late they arrive.
# A monitor's first block can come out silent (seen on both outputs at once
# under Wine 8), so recordings for the cut count may start late
# (TM_RECORD_SKIP_MS, default 0).
record_frames() {
  local bytes=$(( 48000 * 8 * $2 )) file=${3:-$work/rec.raw}
  local skip=$(( 48000 * 8 * ${TM_RECORD_SKIP_MS:-0} / 1000 ))
  { timeout $(( $2 + 10 )) "${rt[@]}" parecord --device="$1" --raw --format=float32le --rate=48000 --channels=2 \
            --latency-msec=10 2>/dev/null || true; } | head -c "$((bytes + skip))" | tail -c +"$((skip + 1))" >"$file"
  [ "$(stat -c %s "$file")" -eq "$bytes" ] || fail "recording of $1 ended early"
}

# The card source's writer, this script's PulseAudio and the recorders are
# the measuring instruments, not what is measured: a writer or a recorder
# late on a loaded machine would put cuts into every recording. (The Wine
# side keeps its normal priority: what it suffers from the machine's load
# is the floor the copy loop measures.) Without the right to it (an
# ordinary user without CAP_SYS_NICE) everything runs as before.
rig_realtime() {
  chrt -f 10 true 2>/dev/null || { echo "rig: no real-time priority for the rig's writer and recorders"; return 0; }
  rt=(chrt -f 10)
  chrt -a -f -p 10 "$(cat "$work/pulse.pid")" >/dev/null
}

# A recording without both tones (an output that stayed silent) is not an
# error here: $tones says so, and the caller decides what it proves.
continuity() {
  ask continuity "Z:$1" 1234.5 1733.7
  set -- $reply
  [ "$1" = continuity ] && [ "$2" -gt 0 ] || fail "no continuity figures: $reply"
  tones=0
  awk -v a="$6" -v b="$7" 'BEGIN { exit !(a > 0.4 && b > 0.4) }' && tones=1
  blocks=$2 cuts=$3 inserted=$4 gaps=$5 bad=$8
  shift 8
  cut_detail="$*"
}
