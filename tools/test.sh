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
build=${TM_BUILD:-$root/build}

echo "== native"
cmake -S . -B "$build/native" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/native" -j "$jobs"
ctest --test-dir "$build/native" --output-on-failure -j "$jobs"

echo "== native, ASan + UBSan"
cmake -S . -B "$build/asan" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug -DTALLOWMERE_SANITIZE=ON >/dev/null
cmake --build "$build/asan" -j "$jobs"
ctest --test-dir "$build/asan" --output-on-failure -j "$jobs" -LE shader

if [ -f tests/fuzz/run.sh ]; then
  echo "== fuzzers"
  bash tests/fuzz/run.sh "$build/fuzz"
fi

echo "== Windows (MinGW-w64) under Wine"
cmake -S . -B "$build/mingw" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build/mingw" -j "$jobs"

rig=$(mktemp -d /tmp/tm-rig.XXXXXX)
trap 'bash tools/rig/stop.sh "$rig"; rm -rf "$rig"' EXIT
bash tools/rig/start.sh "$rig" >/dev/null
export TM_RIG=$rig
ctest --test-dir "$build/mingw" --output-on-failure -j 2
echo "== all tests passed"
