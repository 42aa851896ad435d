#!/usr/bin/env bash
# Usage: tests/fuzz/run.sh <build-dir> [seconds-per-target]
# Configures a clang libFuzzer build into <build-dir>, builds only the fuzz
# targets (tests/fuzz/*_fuzz.cpp) and runs each for a bounded time (default
# 30 s). Seeds: tests/data/fuzz/<name>/ if present, else tests/data. New
# corpus entries go to <build-dir>/corpus/<name>; a crash leaves its input in
# <build-dir>/artifacts/ and fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: run.sh <build-dir> [seconds]}
seconds=${2:-${TM_FUZZ_SECONDS:-30}}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DTALLOWMERE_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz -j "${TM_JOBS:-4}"

status=0
shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets built" >&2; exit 1; }
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  seeds="$root/tests/data/fuzz/$name"
  [ -d "$seeds" ] || seeds="$root/tests/data"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/artifacts"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/artifacts/$name-")
  dict="$root/tests/fuzz/${name%_fuzz}_fuzz.dict"
  [ -f "$dict" ] && args+=(-dict="$dict")
  echo "== fuzz $name (${seconds} s)"
  if ! "$exe" "${args[@]}" "$corpus" "$seeds" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name failed; see $build/$name.log" >&2
    tail -n 40 "$build/$name.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/$name.log" | tr '\n' ' '
    echo
  fi
done
exit $status
