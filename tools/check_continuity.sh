#!/usr/bin/env bash
# The card's sound without cuts while the card's clock runs off the
# output's: a card source paced at 48 kHz · (1 + d) for d = 0, +1000 and
# -1000 ppm (tools/rig/paced_source.py into a module-pipe-source) plays two
# steady tones (1234.5 Hz left, 1733.7 Hz right) through the audio thread;
# after settling, 30 s of the output are recorded and every 20 ms block's
# phase is checked against the fitted tones. No cut and no inserted stretch
# may show, and no more silent gaps than the rig's floor shows in the same
# run: the plainest WASAPI copy loop (audio_driver's reference) on the same
# path under the same Wine, recorded the same way right after. On a loaded
# machine Wine's render side now and then stalls for longer than the
# buffered sound (its padding climbs by 15 ms and more while PulseAudio
# underruns), and those gaps are no program's to mend. Under Wine 10 even a
# plain writer through winepulse shows a few unexplained phase jumps, so
# there cuts and inserted stretches may also reach the floor's count, not more. (A 1 kHz tone would hide a 10 ms cut: ten whole
# periods; neither of these tones' periods divides any packet length.)
# TM_CONTINUITY_DRIFTS overrides the list of drifts (ppm).
#   tools/check_continuity.sh - BUILD     (BUILD: the MinGW build folder; TM_RIG or a private rig)
# Not in the test suite yet: on Wine 8 the pass-through's level sits far
# above its target and the check fails, and on a loaded machine Wine 10's
# floor is too noisy to judge by (docs/performance.md).
set -euo pipefail
. "$(dirname "$0")/../tests/e2e/lib/audio_rig.sh"
audio_rig_start "$2"

settle=20 seconds=30
case $(wine --version) in
  wine-8.*) strict=1 ;;
  *) strict=0 ;;
esac
failures=()
driver_start
for d in ${TM_CONTINUITY_DRIFTS:-0 1000 -1000}; do
  drift_source "$d"
  ask source auto Drift Card
  wait_state Running 5000
  [ "$(field 2)" = "Digital Audio Interface (Drift Card)" ] || fail "wrong source: $reply"
  sleep "$settle"
  record_frames lautsprecher.monitor "$seconds"
  ask counts
  counts=${reply#counts }
  continuity "$work/rec.raw"
  echo "drift $d ppm: $cuts cuts ($inserted inserted), $gaps silent gaps in $seconds s; counts $counts${cut_detail:+; at ms:frames $cut_detail}"
  ask source off
  wait_state Off 2000
  wait_no_stream lautsprecher 2000

  ask_list capture
  id=$(endpoint_id "Digital Audio Interface (Drift Card)") || fail "no drift card endpoint"
  ask reference "$id"
  [ "$reply" = ok ] || fail "reference loop: $reply"
  sleep 3
  record_frames lautsprecher.monitor "$seconds"
  ask reference stop
  [ "$reply" = "ok 0" ] || fail "reference loop failed: $reply"
  program="$cuts $inserted $gaps"
  continuity "$work/rec.raw"
  echo "  reference copy loop: $cuts cuts ($inserted inserted), $gaps silent gaps${cut_detail:+; at ms:frames $cut_detail}"
  set -- $program
  if [ "$strict" = 1 ]; then allowed_cuts=0 allowed_inserted=0; else allowed_cuts=$cuts allowed_inserted=$inserted; fi
  { [ "$1" -le "$allowed_cuts" ] && [ "$2" -le "$allowed_inserted" ] && [ "$3" -le "$gaps" ]; } ||
    failures+=("$d ppm: $1 cuts, $2 inserted, $3 gaps (the floor: $cuts cuts, $gaps gaps)")

  kill "$drifter" 2>/dev/null || true
  wait "$drifter" 2>/dev/null || true
  drifter=""
  pactl unload-module "$(pactl list short modules | awk '$2 == "module-pipe-source" {print $1}')"
done
driver_stop
[ ${#failures[@]} -eq 0 ] || fail "sound not continuous: ${failures[*]}"
echo "audio continuity: all checks passed"
