#!/usr/bin/env bash
# clang-tidy 14 with the tree's .clang-tidy over the files a build compiles,
# read from that build's compile_commands.json: the portable code and its
# tests from the native build, the Windows code and its tests from the MinGW
# build (clang reads MinGW-w64's headers with --target and the cross
# compiler's libstdc++). A finding fails the run.
#
#   tools/tidy.sh                    both builds, at build/native and build/mingw
#   tools/tidy.sh native|mingw DIR   one build folder (configured already)
#
# TM_TIDY_JOBS: parallel runs (default: the processor count).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tidy=${TM_CLANG_TIDY:-clang-tidy-14}
command -v "$tidy" >/dev/null || { echo "tidy: $tidy is missing (tools/setup.sh installs it)" >&2; exit 2; }
jobs=${TM_TIDY_JOBS:-$(nproc)}

# The tree's own translation units in a build, GoogleTest's left out.
sources() {
  python3 - "$1" "$root" <<'PY'
import json, sys
db, root = sys.argv[1], sys.argv[2] + '/'
seen = set()
for e in json.load(open(db)):
    f = e['file']
    if f.startswith(root + 'src/') or f.startswith(root + 'tests/'):
        if f not in seen:
            seen.add(f)
            print(f)
PY
}

run() {
  local kind=$1 build=$2 extra=() out
  [ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json (configure the $kind build first)" >&2; return 2; }
  if [ "$kind" = mingw ]; then
    local gcc_inc
    gcc_inc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")/include/c++
    extra=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++
           --extra-arg=-isystem"$gcc_inc" --extra-arg=-isystem"$gcc_inc/x86_64-w64-mingw32"
           --extra-arg=-isystem"$gcc_inc/backward"
           # libstdc++'s posix thread model, as the -posix compiler defines it
           --extra-arg=-D_GLIBCXX_HAS_GTHREADS)
  fi
  out=$(mktemp)
  local status=0
  sources "$build/compile_commands.json" |
    xargs -r -P "$jobs" -n 4 "$tidy" -p "$build" --quiet --header-filter="^$root/(src|tests)/" "${extra[@]}" \
      >"$out" 2>/dev/null || status=1
  # Findings only; clang-tidy's own counts of suppressed system-header
  # warnings go to standard error.
  if [ $status -ne 0 ] || grep -q 'error:\|warning:' "$out"; then
    grep -A3 'error:\|warning:' "$out" | head -200
    echo "tidy: $kind: $(grep -c 'error:\|warning:' "$out") finding(s)" >&2
    rm -f "$out"
    return 1
  fi
  rm -f "$out"
  echo "tidy: $kind: no findings ($(sources "$build/compile_commands.json" | wc -l) files)"
}

if [ $# -ge 1 ]; then
  run "$1" "${2:?build folder}"
else
  status=0
  run native "$root/build/native" || status=1
  run mingw "$root/build/mingw" || status=1
  exit $status
fi
