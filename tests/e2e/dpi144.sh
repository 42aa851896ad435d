#!/usr/bin/env bash
# The naming-dialog suite and the main window's DPI test once more in a
# prefix whose DPI is 144 (LogPixels), so that the dialog lays itself out at
# 1.5 times its size (client 660 x 198, OK 141 x 42 at (348, 138)) and the
# main window's minimum size, icons and frame follow. The test executables
# carry the program's manifest: Wine 10 gives a process without declared
# awareness 96 DPI whatever the prefix says (Wine 8 gave 144).
# $1 = tallowmere.exe, $2 = build folder (the test exes are in $2/bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
for exe in win_dialog_tests win_main_tests; do
  [ -f "$2/bin/$exe.exe" ] || { echo "FAIL: $2/bin/$exe.exe missing" >&2; exit 1; }
done

own=""
if [ -z "${TM_RIG:-}" ] || [ ! -f "$TM_RIG/env" ]; then
  own=$(mktemp -d /tmp/tm-rig.XXXXXX)
  bash "$root/tools/rig/start.sh" "$own" >/dev/null
  TM_RIG=$own
fi
. "$TM_RIG/env"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-$TM_WINE_OVERRIDES}"

prefix=$(mktemp -d /tmp/tm-dpi144.XXXXXX)
out=$(mktemp /tmp/tm-dpi144-out.XXXXXX)
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$prefix" "$out"
  if [ -n "$own" ]; then bash "$root/tools/rig/stop.sh" "$own"; rm -rf "$own"; fi
}
trap cleanup EXIT

bash "$root/tools/rig/new-prefix.sh" "$prefix" >/dev/null
export WINEPREFIX=$prefix
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
# The setting is read when the prefix's wineserver starts.
wineserver -w

# run EXE WHAT [GTEST ARGS...]: the suite must pass and say it ran at 144.
build=$2
run() {
  local exe=$1 what=$2 rc=0
  shift 2
  wine "$build/bin/$exe.exe" "$@" >"$out" 2>&1 || rc=$?
  tr -d '\r' <"$out" | grep -E '^\[  (FAILED|PASSED) |Failure|DPI' || true
  grep -q "$what at 144 DPI" "$out" || { echo "FAIL: the $what did not run at 144 DPI" >&2; exit 1; }
  [ "$rc" -eq 0 ] || { echo "FAIL: $exe exit status $rc" >&2; tr -d '\r' <"$out" | tail -40 >&2; exit 1; }
}
run win_dialog_tests "naming dialog"
run win_main_tests "main window" --gtest_filter='*AtTheWindowDpi*:*DpiChange*'
echo ok
