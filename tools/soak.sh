#!/usr/bin/env bash
# Soak and fault run of the real tallowmere.exe under Wine: the virtual card
# plays 1080p60 while the card is unplugged and plugged in again, the card's
# sound source is removed and restored, and the settings folder turns
# unwritable for a while. The process's private bytes, working set, handles
# and threads are sampled all along (tests/fakes/proc_stats) and must stay
# flat.
#
#   tools/soak.sh [--long] [--exe PATH] [--seconds N] [--replugs N]
#                 [--sound N] [--block N] [--interval MS] [--size WxH]
#                 [--report FILE] [--keep DIR]
#
# Default (CI, tests/e2e/soak_short.sh): 3 replugs and 5 sound removals
# mixed with the settings fault as the warm-up, then a block of 24 replugs
# in a row, back to back (about 2.5 minutes). --long: one hour, 100 replugs
# and 50 sound removals spread over it, no block. --seconds spreads the
# mixed events over that time (idle between them); --block N adds N replugs
# in a row at the end. --report appends the figures as Markdown; --keep
# writes the samples there (kept on a failure too).
#
# Checked at every step, each with a deadline:
#   unplug:   the title falls back to "Tallowmere" (the capture thread has let
#             go of the card and found none), then after a hold of 0.2-2.2 s
#             (spread over the 2 s retry cycle) the card returns: the title
#             names it again within 2.5 s (a new open has succeeded) and the
#             log shows new pictures again;
#   sound:    the card's capture endpoint is unloaded: the program's capture
#             and playback streams end; restored: both are back (Running)
#             and the test tone arrives on the output;
#   settings: a change is saved; with the folder unwritable the next change
#             leaves the old file whole; writable again, the next change is
#             saved; the close saves the last state;
#   leaks:    the snapshots taken in the same state (running, after each
#             recovery) grow less than the tolerances below from the second
#             quarter of the run (the first warms up) to the last; private
#             bytes less what Wine's source reader alone grows per sample,
#             measured first with tests/fakes/reader_heap on the same card.
#             With a block, private bytes are judged over the block alone,
#             as measured: the slope fitted over its replugs, and its growth.
set -euo pipefail
. "$(dirname "$0")/../tests/e2e/lib/common.sh"

seconds=0 replugs=3 sounds=5 block=24 interval=1000 report="" keep="" exe_arg="" size=""
long=0
while [ $# -gt 0 ]; do
  case $1 in
    --long) long=1; seconds=3600; replugs=100; sounds=50; block=0; interval=10000 ;;
    --exe) exe_arg=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --replugs) replugs=$2; shift ;;
    --sound) sounds=$2; shift ;;
    --block) block=$2; shift ;;
    --interval) interval=$2; shift ;;
    --size) size=$2; shift ;;
    --report) report=$(realpath -m "$2"); shift ;;
    --keep) keep=$(realpath -m "$2"); shift ;;
    *) echo "usage: soak.sh [--long] [--exe PATH] [--seconds N] [--replugs N] [--sound N] [--block N] [--interval MS] [--size WxH] [--report FILE] [--keep DIR]" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$exe_arg" ] || exe_arg="${TM_BUILD:-$root/build}/mingw/bin/tallowmere.exe"
[ -f "$exe_arg" ] || { echo "soak: no $exe_arg (build the Windows target, or pass --exe)" >&2; exit 2; }

# Growth allowed from the second quarter's snapshots to the last quarter's.
# Private bytes: a leaked 1080p NV12 frame is 3 MB, a leaked reader with its
# buffers more; Wine's own heaps wander by a few hundred KB.
tol_private_mb=8
tol_handles=12
tol_threads=2
# And per event (the fitted slope): a leak of one handle or one small
# buffer per replug stays below the totals of a short run but not this.
tol_kb_event=512
tol_h_event=0.25
# A private-bytes slope is judged only over this many events of its kind.
min_events=20
if [ "$block" -gt 0 ] && [ "$block" -lt "$min_events" ]; then
  echo "soak: a block of $block replugs is too short to judge memory by (at least $min_events)" >&2
  exit 2
fi

tm_init "$exe_arg" "$(dirname "$(dirname "$exe_arg")")"
tm_rig
tm_prefix
tm_pulse
stats="$bin/proc_stats.exe"
[ -f "$stats" ] || tm_fail "no $stats"

if [ -z "$size" ]; then
  size=1280x720
  [ "$long" -eq 1 ] && size=1920x1080
fi
link='\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global'
card="$work/card.txt"
write_card() {  # write_card [gone]
  printf 'device "Cam Link 4K" "%s" %s\n  type NV12 %s 60/1 matrix=bt709 range=limited\n' "$link" "${1:-}" "$size" >"$card.new"
  mv "$card.new" "$card"
}
write_card
export TM_VIRTUAL_CARD="$card" TALLOWMERE_PROTOKOLL=1

# The card's sound: a steady 1 kHz tone into the sink behind its endpoint.
sox -n -r 48000 -c 2 -b 32 -e floating-point -t raw - synth $((seconds * 3 + 600)) sine 1000 vol 0.5 2>/dev/null |
  pacat --device=card_in --raw --format=float32le --rate=48000 --channels=2 --latency-msec=20 &
feeder=$!
tm_on_exit "kill $feeder"

# --- observations -----------------------------------------------------------
xid=""
title() { xdotool getwindowname "$xid" 2>/dev/null || true; }
title_is() { [ "$(title)" = "$1" ]; }
title_is_not() { [ "$(title)" != "$1" ]; }
card_title="Cam Link 4K – Tallowmere"

log_lines() { [ -f "$log_file" ] && wc -l <"$log_file" || echo 0; }
# The pictures shown per second in the newest log line after line $1.
shown_after() {
  [ "$(log_lines)" -gt "$1" ] || return 1
  tail -n 1 "$log_file" | sed -n 's/.*| angezeigt \([0-9.]*\)\/s |.*/\1/p'
}
# New pictures are shown again. (Their rate depends on how busy the machine
# is: llvmpipe draws on the CPU; it is reported, not checked.)
frames_flow_after() { local v; v=$(shown_after "$1") && awk -v v="$v" 'BEGIN { exit !(v > 0) }'; }

# The program's streams: capture from the card's source, playback into the
# default output (the private server has no other clients).
streams() {
  local src sink
  src=$(pactl list short sources | awk '$2 == "card" {print $1}')
  sink=$(pactl list short sinks | awk '$2 == "lautsprecher" {print $1}')
  printf '%s %s' \
    "$(pactl list short source-outputs | awk -v s="${src:--}" '$2 == s && $4 == "protocol-native.c"' | wc -l)" \
    "$(pactl list short sink-inputs | awk -v s="$sink" '$2 == s' | wc -l)"
}
streams_are() { [ "$(streams)" = "$1" ]; }
# Peak of the output's left channel over 0.4 s.
output_peak() {
  timeout 0.6 parecord --device=lautsprecher.monitor --raw --format=float32le --rate=48000 --channels=2 \
    --latency-msec=10 >"$work/rec.raw" 2>/dev/null || true
  python3 -c '
import array, sys
raw = open(sys.argv[1], "rb").read()
a = array.array("f")
a.frombytes(raw[: len(raw) // 8 * 8])
left = a[0::2][4800:]  # past the first 0.1 s
print("%.3f" % (max((abs(x) for x in left), default=0.0)))' "$work/rec.raw"
}
tone_arrives() { awk -v p="$(output_peak)" 'BEGIN { exit !(p >= 0.2) }'; }

card_module() { pactl list short modules | awk '$2 == "module-remap-source" && /source_name=card /{print $1}'; }
load_card_source() {
  pactl load-module module-remap-source source_name=card master=card_in.monitor rate=48000 channels=2 \
    format=float32le "source_properties='device.description=\"Digital Audio Interface (Cam Link 4K)\"'" >/dev/null
}

data=$work
if [ -n "$keep" ]; then mkdir -p "$keep"; data=$keep; fi
snapshots="$data/snapshots.txt"   # event number and kind, clock ms, ms without pictures, then proc_stats' fields
: >"$snapshots"
# The handle count comes from the system handle list under Wine, which must
# not be read while another Wine process starts (proc_stats.cpp): snapshots
# run only between the steps, never beside a wine call of this script.
snapshot() {
  local line
  line=$(wine "$stats" --handle-list tallowmere.exe 0 1 2>/dev/null | tr -d '\r' | head -n 1)
  [ -n "$line" ] && [ "$line" != gone ] || tm_fail "no process statistics: '$line'"
  echo "$1 ${2:-start} $(tm_now_ms) ${down_ms:-0} $line" >>"$snapshots"
}

ms_since() { echo $(( $(tm_now_ms) - $1 )); }

# --- the platform's share ---------------------------------------------------
# Wine's asynchronous source reader grows the heap by itself with every
# sample while it lives (docs/wine-notes.md, "Direct3D 11 / DXGI"); measured
# here on the same card, its whole rate is taken off the program's private
# bytes before they are judged. An upper bound: a reader gives its share
# back when released, though in the program not all of it comes back.
reader_heap="$bin/reader_heap.exe"
[ -f "$reader_heap" ] || tm_fail "no $reader_heap"
read -r _ _ reader_bytes _ < <(wine "$reader_heap" 20 2>/dev/null | tr -d '\r') || true
[ -n "${reader_bytes:-}" ] || tm_fail "reader_heap.exe measured nothing"
echo "soak: the source reader alone adds $reader_bytes bytes of private memory per sample"

# --- start ------------------------------------------------------------------
echo "soak: $size at 60 fps, ${replugs} replugs and ${sounds} sound removals over ${seconds} s, then ${block} replugs in a row; samples every ${interval} ms"
tm_start --lang de
xid=$(xdotool search --name 'Tallowmere$' | head -n 1)
[ -n "$xid" ] || tm_fail "no X window for the program"
tm_until 15 title_is "$card_title" || tm_fail "the card does not run: title '$(title)'"
tm_until 10 frames_flow_after 0 || tm_fail "no pictures in the log: $(tail -n 2 "$log_file" 2>/dev/null)"
tm_until 10 streams_are "1 1" || tm_fail "the sound does not run: streams $(streams)"
tm_until 6 tone_arrives || tm_fail "the card's tone does not arrive on the output"
tm_focus

samples="$data/samples.txt"
# Memory only (no handle list, see snapshot); it ends by itself with the
# program ("gone"); CR line ends stay in the file.
wine "$stats" tallowmere.exe "$interval" 0 >"$samples" 2>/dev/null &
sampler=$!
tm_on_exit "kill $sampler"
snapshot 0

# --- events -----------------------------------------------------------------
recoveries=() sound_recoveries=() unplug_seen=() late=()
replug_no=0 sound_no=0
down_ms=0  # time without pictures from the card, for the reader's share

replug() {
  replug_no=$((replug_no + 1))
  local t0 hold n
  write_card gone
  t0=$(tm_now_ms)
  local down_from=$t0
  tm_until 5 title_is Tallowmere || tm_fail "replug $replug_no: the unplugged card still named after 5 s"
  unplug_seen+=("$(ms_since "$t0")")
  # Spread the replug over the capture thread's 2 s retry cycle.
  hold=$(( 200 + (replug_no * 370) % 2000 ))
  sleep "$(awk -v h="$hold" 'BEGIN { print h / 1000 }')"
  n=$(log_lines)
  write_card
  t0=$(tm_now_ms)
  # Waited for longer than allowed, so that a late recovery is measured.
  tm_until 10 title_is "$card_title" || tm_fail "replug $replug_no: no recovery within 10 s (title '$(title)', hold $hold ms)"
  local took; took=$(ms_since "$t0")
  recoveries+=("$took")
  down_ms=$(( down_ms + $(ms_since "$down_from") ))
  if [ "$took" -gt 2500 ]; then
    late+=("replug $replug_no: $took ms (hold $hold ms)")
    echo "  LATE: replug $replug_no recovered after $took ms (hold $hold ms)"
  fi
  tm_until 4 frames_flow_after "$n" || tm_fail "replug $replug_no: pictures do not flow again: $(tail -n 1 "$log_file")"
}

sound_cycle() {
  sound_no=$((sound_no + 1))
  local m t0
  m=$(card_module)
  [ -n "$m" ] || tm_fail "sound $sound_no: no card source module"
  pactl unload-module "$m"
  tm_until 3 streams_are "0 0" || tm_fail "sound $sound_no: streams left after the source went: $(streams)"
  sleep 0.5
  load_card_source
  t0=$(tm_now_ms)
  tm_until 8 streams_are "1 1" || tm_fail "sound $sound_no: the sound did not come back within 8 s: streams $(streams)"
  sound_recoveries+=("$(ms_since "$t0")")
  tm_until 4 tone_arrives || tm_fail "sound $sound_no: the tone does not arrive after the restore (peak $(output_peak))"
}

volume_saved() { tm_saved_is "s['volume']" "$1"; }
settings_lock=""
settings_locked() {
  local dir; dir=$(dirname "$settings")
  if [ "$(id -u)" -eq 0 ]; then chattr "$1" "$dir"; else chmod "$2" "$dir"; fi
}
settings_fault() {
  local before
  echo "  settings: a save, then the folder unwritable"
  xdotool key Down
  tm_until 4 volume_saved 0.95 || tm_fail "settings: volume 0.95 not saved"
  before=$(cat "$settings")
  # Root writes through permission bits: the immutable flag stops it.
  settings_locked +i a-w
  settings_lock=$(dirname "$settings")
  tm_on_exit "chattr -i '$settings_lock'; chmod u+w '$settings_lock'"
  touch "$settings_lock/probe" 2>/dev/null && tm_fail "settings: the folder is still writable"
  xdotool key Down
  # The save falls due 2 to 2.25 s after the change; give it 3.5 s.
  sleep 3.5
  [ "$(cat "$settings")" = "$before" ] || tm_fail "settings: the old file changed while the folder was unwritable"
  volume_saved 0.95 || tm_fail "settings: the old file does not read back"
  [ ! -e "$settings.neu" ] || tm_fail "settings: a temporary file appeared"
  settings_locked -i u+w
  echo "  settings: writable again"
  xdotool key Down
  tm_until 4 volume_saved 0.85 || tm_fail "settings: saving did not resume (volume $(tm_saved "s['volume']"))"
}

# The order of events: the sound removals spread evenly among the replugs,
# the settings fault in the middle.
order=()
for i in $(seq 0 $((replugs + sounds - 1))); do
  if [ $(( (i + 1) * sounds / (replugs + sounds) )) -gt $(( i * sounds / (replugs + sounds) )) ]; then
    order+=(sound)
  else
    order+=(replug)
  fi
done
middle=$(( ${#order[@]} / 2 ))
order=("${order[@]:0:$middle}" settings "${order[@]:$middle}")
# The mixed events are spread over --seconds; the block follows back to back.
mixed=${#order[@]}
slot_ms=$(( seconds * 1000 / mixed ))
for _ in $(seq 1 "$block"); do order+=(replug); done
events=${#order[@]}
start_ms=$(tm_now_ms)
for i in $(seq 0 $((events - 1))); do
  case ${order[$i]} in
    replug) replug ;;
    sound) sound_cycle ;;
    settings) settings_fault ;;
  esac
  snapshot $((i + 1)) "${order[$i]}"
  # Idle to the end of the slot: the process keeps running and is sampled.
  rest=$(( start_ms + (i + 1) * slot_ms - $(tm_now_ms) ))
  [ "$i" -lt "$mixed" ] && [ "$rest" -gt 0 ] && sleep "$(awk -v r="$rest" 'BEGIN { print r / 1000 }')"
  if [ $(( (i + 1) % 10 )) -eq 0 ]; then
    echo "  $((i + 1))/$events events, $(( ($(tm_now_ms) - start_ms) / 1000 )) s: $(tail -n 1 "$snapshots")"
  fi
done
elapsed=$(( ($(tm_now_ms) - start_ms) / 1000 ))
snapshot end end

echo "closing"
tm_close
tm_until 5 eval '! kill -0 $sampler 2>/dev/null' || kill "$sampler" 2>/dev/null || true
volume_saved 0.85 || tm_fail "the close did not save the last volume"

# --- figures ----------------------------------------------------------------
summary=$(python3 - "$snapshots" "$samples" "$tol_private_mb" "$tol_handles" "$tol_threads" "$tol_kb_event" "$tol_h_event" \
  "${recoveries[*]:-}" "${sound_recoveries[*]:-}" "${unplug_seen[*]:-}" "$reader_bytes" "$mixed" "$block" "$min_events" <<'PY'
import statistics, sys
snap_path, samples_path, tol_mb, tol_h, tol_t, tol_kb_event, tol_h_event = sys.argv[1:8]
rec = [int(x) for x in sys.argv[8].split()]
srec = [int(x) for x in sys.argv[9].split()]
seen = [int(x) for x in sys.argv[10].split()]
reader_bytes = float(sys.argv[11])
mixed, block, min_events = int(sys.argv[12]), int(sys.argv[13]), int(sys.argv[14])
snaps = [l.split() for l in open(snap_path) if l.strip()]
# The reader's share at each snapshot: its bytes per sample times the
# samples since the first snapshot (60 per second with pictures).
t0, d0 = int(snaps[0][2]), int(snaps[0][3])
share = [reader_bytes * 60 * ((int(s[2]) - t0) - (int(s[3]) - d0)) / 1000 for s in snaps]
# (event, private bytes less the share, working set, handles, threads,
#  private bytes as measured, the share)
rows = [(s[0], int(s[5]) - sh, int(s[6]), int(s[7]), int(s[8]), int(s[5]), sh) for s, sh in zip(snaps, share)]
kinds = [s[1] for s in snaps]
n = len(rows)
q = max(1, n // 4)
# Warm-up: the first quarter fills Wine's heaps and caches (the first sound
# removals alone add some 10 MB in winepulse and mmdevapi, then nothing);
# the second quarter is the base, the last quarter the end. A leak grows
# with every event; warm-up levels off.
base = rows[q:2 * q] if n >= 4 else rows[:1]
end = rows[-q:]
med = lambda rs, k: statistics.median(r[k] for r in rs)
mb = lambda b: b / 1048576
grow_priv = mb(med(end, 1) - med(base, 1))
grow_ws = mb(med(end, 2) - med(base, 2))
grow_h = med(end, 3) - med(base, 3)
grow_t = med(end, 4) - med(base, 4)
def dist(v):
    if not v:
        return "none"
    v = sorted(v)
    p95 = v[min(len(v) - 1, int(round(0.95 * (len(v) - 1))))]
    return "min %d, median %d, 95th %d, max %d ms" % (v[0], statistics.median(v), p95, v[-1])
samples = [list(map(int, l.split())) for l in open(samples_path) if len(l.split()) == 5]
lo_hi = lambda k: (min(s[k] for s in samples), max(s[k] for s in samples)) if samples else (0, 0)
pl, ph = lo_hi(1); wl, wh = lo_hi(2); tl, th = lo_hi(4)
hl, hh = min(r[3] for r in rows), max(r[3] for r in rows)
print("recovery after replug: %s (%d replugs)" % (dist(rec), len(rec)))
print("unplug noticed (title back to Tallowmere): %s" % dist(seen))
print("sound back after restore: %s (%d removals)" % (dist(srec), len(srec)))
print("private bytes as measured: growth %+.2f MB, of it the source reader's share %+.2f MB (%.0f bytes per sample); range of all samples %.1f-%.1f MB"
      % (mb(med(end, 5) - med(base, 5)), mb(med(end, 6) - med(base, 6)), reader_bytes, mb(pl), mb(ph)))
print("private bytes less that share: base %.1f MB, end %.1f MB, growth %+.2f MB (%s)"
      % (mb(med(base, 1)), mb(med(end, 1)), grow_priv,
         "judged over the block instead" if block else "tolerance %s MB" % tol_mb))
print("working set: base %.1f MB, end %.1f MB, growth %+.2f MB; range %.1f-%.1f MB"
      % (mb(med(base, 2)), mb(med(end, 2)), grow_ws, mb(wl), mb(wh)))
print("handles (snapshots): base %d, end %d, growth %+d (tolerance %s); range %d-%d" % (med(base, 3), med(end, 3), grow_h, tol_h, hl, hh))
print("threads: base %d, end %d, growth %+d (tolerance %s); range %d-%d" % (med(base, 4), med(end, 4), grow_t, tol_t, tl, th))
print("samples: %d continuous, %d snapshots" % (len(samples), n))
# Growth per event kind: least squares over the snapshots after the first
# quarter, value = a + r * replugs so far + s * sound removals so far (a
# kind that does not occur drops out). A leak shows as a steady slope.
counts, reps, sous = [], 0, 0
for k in kinds:
    reps += k == "replug"; sous += k == "sound"
    counts.append((reps, sous))
def fit(col):
    pts = [(counts[i], rows[i][col]) for i in range(q, n)]
    use = [j for j in (0, 1) if len({c[j] for c, _ in pts}) > 1]
    if len(pts) < 4 or not use:
        return {}
    m = [[1.0] + [float(c[j]) for j in use] for c, _ in pts]
    y = [float(v) for _, v in pts]
    k = len(use) + 1
    A = [[sum(r[i] * r[j] for r in m) for j in range(k)] + [sum(r[i] * v for r, v in zip(m, y))] for i in range(k)]
    for c in range(k):
        p = max(range(c, k), key=lambda r: abs(A[r][c]))
        if abs(A[p][c]) < 1e-9:
            return {}
        A[c], A[p] = A[p], A[c]
        for r in range(k):
            if r != c:
                f = A[r][c] / A[c][c]
                A[r] = [x - f * z for x, z in zip(A[r], A[c])]
    return {("replug", "sound removal")[j]: A[i + 1][k] / A[i + 1][i + 1] for i, j in enumerate(use)}
slopes = {"private": fit(1), "handles": fit(3), "threads": fit(4)}
for what, unit, scale in (("private", "KB", 1024.0), ("handles", "", 1.0), ("threads", "", 1.0)):
    if slopes[what]:
        print("%s per event: %s" % (what if what != "private" else "private bytes",
              ", ".join("%+.2f%s per %s" % (v / scale, (" " + unit) if unit else "", k) for k, v in slopes[what].items())))
# The block: replugs in a row after the mixed events, so that Wine's
# warm-up of the sound path (several MB over the first sound removals,
# more on a busy machine) lies before it. Its first row is the snapshot
# after the last mixed event; the slope is fitted against the replugs of
# the block so far. The private bytes are judged as measured: every replug
# releases the reader, and with a replug every few seconds its growth comes
# back (the figures show the slope less the reader's share beside it).
block_rows = rows[mixed:] if block else []
def line_slope(xs, ys):
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else 0.0
if block:
    xs = [min(i, block) for i in range(len(block_rows))]
    block_slope = line_slope(xs, [r[5] for r in block_rows])
    block_slope_less = line_slope(xs, [r[1] for r in block_rows])
    bq = max(1, len(block_rows) // 4)
    block_grow = mb(med(block_rows[-bq:], 5) - med(block_rows[:bq], 5))
    print("block of %d replugs in a row: private bytes %+.2f KB per replug (fitted, as measured; tolerance %s KB), "
          "%+.2f KB less the reader's share; growth %+.2f MB (tolerance %s MB)"
          % (block, block_slope / 1024, tol_kb_event, block_slope_less / 1024, block_grow, tol_mb))
bad = []
if block:
    if block < min_events: bad.append("a block of %d replugs is too short to judge memory" % block)
    if block_slope > float(tol_kb_event) * 1024: bad.append("private bytes %+.0f KB per replug in the block" % (block_slope / 1024))
    if block_grow > float(tol_mb): bad.append("private bytes grew %.2f MB over the block" % block_grow)
elif grow_priv > float(tol_mb):
    bad.append("private bytes grew %.2f MB" % grow_priv)
if grow_h > int(tol_h): bad.append("handles grew by %d" % grow_h)
if grow_t > int(tol_t): bad.append("threads grew by %d" % grow_t)
# Handle and thread counts are exact, and their slopes are judged in every
# run (a short run found one event handle per replug, 7 in all, below the
# total's tolerance). A private-bytes slope is judged only over enough
# events of its kind: over the handful of a short run it follows the noise
# of Wine's heaps (+1.1 MB "per sound removal" over 4 of them, with the
# total flat), and the total judges that.
# With a block the block's own slope judges the replugs instead: the fit
# over the whole run carries the sound path's warm-up.
after = {"replug": sum(k == "replug" for k in kinds[q:]), "sound removal": sum(k == "sound" for k in kinds[q:])}
judged = lambda k: not block and after[k] >= min_events
if not all(judged(k) for k in after):
    print("private-bytes slopes over the run judged for: %s" % (", ".join(k for k in after if judged(k)) or
          ("none (the block judges the replugs)" if block else "none (fewer than %d events of a kind)" % min_events)))
for k, v in slopes["private"].items():
    if judged(k) and v > float(tol_kb_event) * 1024: bad.append("private bytes %+.0f KB per %s" % (v / 1024, k))
for k, v in slopes["handles"].items():
    if v > float(tol_h_event): bad.append("handles %+.2f per %s" % (v, k))
for k, v in slopes["threads"].items():
    if v > float(tol_h_event): bad.append("threads %+.2f per %s" % (v, k))
print("LEAK: " + "; ".join(bad) if bad else "flat: yes")
PY
)
echo "$summary"
if [ -n "$report" ]; then
  {
    echo
    echo "### $(date -u '+%Y-%m-%d %H:%M UTC'): ${elapsed} s, ${replug_no} replugs, ${sound_no} sound removals$([ "$long" -eq 1 ] && echo ' (--long)')"
    echo
    echo "$summary" | sed 's/^/- /'
    [ "${#late[@]}" -eq 0 ] || echo "- LATE recoveries: ${late[*]}"
  } >>"$report"
fi
[ "${#late[@]}" -eq 0 ] || tm_fail "recoveries later than 2.5 s: ${late[*]}"
case $summary in *LEAK:*) tm_fail "resources grew beyond the tolerance" ;; esac
echo "soak: ok (${elapsed} s)"
