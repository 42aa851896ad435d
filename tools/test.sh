#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test level:
#   1. native unit tests (and again with ASan+UBSan), the fuzzers for a bounded
#      time, the shader proof on the software GPU;
#   2.+3. the cross-built unit tests and the Windows-side tests under Wine;
#   5. the end-to-end tests of the real tallowmere.exe under Wine on the
#      rig's Xorg display (tools/rig/display.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh

jobs=$(nproc)
# The settings of each build are its preset's (CMakePresets.json). The folder
# is always named here: it is the presets' own build/<name> unless TM_BUILD
# moves it.
build=${TM_BUILD:-$root/build}
# The gates come first, and a tree that fails one is not tested further: the
# form (tools/format.sh), warnings (every build here treats the project's
# warnings as errors; the presets alone do not), and clang-tidy's findings
# (tools/tidy.sh, on each build's compile commands).
werror=-DTALLOWMERE_WERROR=ON

echo "== form (clang-format)"
bash tools/format.sh check

echo "== native"
cmake --preset native -B "$build/native" "$werror" >/dev/null
cmake --build "$build/native" -j "$jobs"
echo "== clang-tidy, native build"
bash tools/tidy.sh native "$build/native"
ctest --test-dir "$build/native" --output-on-failure -j "$jobs"

echo "== native, ASan + UBSan"
cmake --preset native-asan -B "$build/asan" "$werror" >/dev/null
cmake --build "$build/asan" -j "$jobs"
ctest --test-dir "$build/asan" --output-on-failure -j "$jobs" -LE shader

if [ -f tests/fuzz/run.sh ]; then
  echo "== fuzzers"
  bash tests/fuzz/run.sh "$build/fuzz"
fi

echo "== Windows (MinGW-w64) under Wine"
cmake --preset mingw-cross -B "$build/mingw" "$werror" >/dev/null
cmake --build "$build/mingw" -j "$jobs"
echo "== clang-tidy, MinGW build"
bash tools/tidy.sh mingw "$build/mingw"

# The Windows tests run on two Wines: all of them on Wine 10 (Debian 13's,
# from the root tools/setup.sh built), where the shipped shader draws; the
# drawing ones again on Wine 10 with DXVK in place of wined3d (label dxvk:
# a real frame-latency waitable, frame statistics); on Debian 12's own Wine 8
# the cross-built unit tests and the end-to-end runs that a user of
# tools/run.sh without the root sees (label wine8).
rigs=()
trap 'for r in "${rigs[@]}"; do bash tools/rig/stop.sh "$r"; rm -rf "$r"; done' EXIT
summary=()
# One rig per Wine and Direct3D: on_wine VERSION D3D [ctest arguments...]
on_wine() {
  local version=$1 d3d=$2 rig out status=0 name
  shift 2
  name="Wine $version, $d3d"
  rig=$(mktemp -d /tmp/tm-rig.XXXXXX)
  rigs+=("$rig")
  if ! TM_WINE=$version TM_D3D=$d3d bash tools/rig/start.sh "$rig" >/dev/null; then
    summary+=("$name: FAILED: the rig did not start")
    return 1
  fi
  # The monitor and refresh-rate tests need the rig's Xorg; on the Xvfb
  # fallback they fail, and this says why.
  [ "$(cat "$rig/display-kind")" = xorg ] || echo "== $name: the display is Xvfb (Xorg with the dummy driver did not start: $rig/xorg.log)"
  out="$build/ctest-wine$version-$d3d.log"
  TM_RIG=$rig TM_WINE=$version TM_D3D=$d3d ctest --test-dir "$build/mingw" --output-on-failure -j 2 "$@" 2>&1 | tee "$out" ||
    status=1
  summary+=("$name: $(grep -E '^[0-9]+% tests passed' "$out" || echo 'no result')")
  bash tools/rig/stop.sh "$rig"
  return $status
}
failed=""
echo "== Windows (MinGW-w64) on Wine 10, wined3d"
on_wine 10 wined3d || failed=1
echo "== Windows (MinGW-w64) on Wine 10, DXVK (label dxvk)"
on_wine 10 dxvk -L dxvk || failed=1
echo "== Windows (MinGW-w64) on Wine 8, wined3d (label wine8)"
on_wine 8 wined3d -L wine8 || failed=1
echo "== test counts per Wine and Direct3D"
printf '%s\n' "${summary[@]}"
[ -z "$failed" ] || { echo "== FAILED"; exit 1; }
echo "== all tests passed"
