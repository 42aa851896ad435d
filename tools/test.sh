#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test level:
#   1. native unit tests (and again with ASan+UBSan), the fuzzers for a bounded
#      time, the shader proof on the software GPU;
#   2.+3. the cross-built unit tests and the Windows-side tests under Wine;
#   5. the end-to-end tests of the real tallowmere.exe under Wine + Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh

jobs=$(nproc)
# The settings of each build are its preset's (CMakePresets.json). The folder
# is always named here: it is the presets' own build/<name> unless TM_BUILD
# moves it.
build=${TM_BUILD:-$root/build}

echo "== native"
cmake --preset native -B "$build/native" >/dev/null
cmake --build "$build/native" -j "$jobs"
ctest --test-dir "$build/native" --output-on-failure -j "$jobs"

echo "== native, ASan + UBSan"
cmake --preset native-asan -B "$build/asan" >/dev/null
cmake --build "$build/asan" -j "$jobs"
ctest --test-dir "$build/asan" --output-on-failure -j "$jobs" -LE shader

if [ -f tests/fuzz/run.sh ]; then
  echo "== fuzzers"
  bash tests/fuzz/run.sh "$build/fuzz"
fi

echo "== Windows (MinGW-w64) under Wine"
cmake --preset mingw-cross -B "$build/mingw" >/dev/null
cmake --build "$build/mingw" -j "$jobs"

# The Windows tests run on two Wines: all of them on Wine 10 (Debian 13's,
# from the root tools/setup.sh built), where the shipped shader draws; on
# Debian 12's own Wine 8 the cross-built unit tests and the end-to-end runs
# that a user of tools/run.sh without the root sees (label wine8).
rigs=()
trap 'for r in "${rigs[@]}"; do bash tools/rig/stop.sh "$r"; rm -rf "$r"; done' EXIT
summary=()
on_wine() {
  local version=$1 rig out status=0
  shift
  rig=$(mktemp -d /tmp/tm-rig.XXXXXX)
  rigs+=("$rig")
  if ! TM_WINE=$version bash tools/rig/start.sh "$rig" >/dev/null; then
    summary+=("Wine $version: FAILED: the rig did not start")
    return 1
  fi
  out="$build/ctest-wine$version.log"
  TM_RIG=$rig TM_WINE=$version ctest --test-dir "$build/mingw" --output-on-failure -j 2 "$@" 2>&1 | tee "$out" ||
    status=1
  summary+=("Wine $version: $(grep -E '^[0-9]+% tests passed' "$out" || echo 'no result')")
  bash tools/rig/stop.sh "$rig"
  return $status
}
failed=""
echo "== Windows (MinGW-w64) on Wine 10"
on_wine 10 || failed=1
echo "== Windows (MinGW-w64) on Wine 8 (label wine8)"
on_wine 8 -L wine8 || failed=1
echo "== test counts per Wine"
printf '%s\n' "${summary[@]}"
[ -z "$failed" ] || { echo "== FAILED"; exit 1; }
echo "== all tests passed"
