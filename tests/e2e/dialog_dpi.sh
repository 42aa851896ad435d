#!/usr/bin/env bash
# The naming-dialog suite once more in a prefix whose DPI is 144 (LogPixels),
# so that the dialog lays itself out at 1.5 times its size: client 660 x 198,
# OK 141 x 42 at (348, 138). Under Wine, GetDpiForWindow follows LogPixels
# even for a process whose DPI-awareness calls failed.
# $1 = tallowmere.exe, $2 = build folder (the test exe is in $2/bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tests_exe="$2/bin/win_dialog_tests.exe"
[ -f "$tests_exe" ] || { echo "FAIL: $tests_exe missing" >&2; exit 1; }

own=""
if [ -z "${TM_RIG:-}" ] || [ ! -f "$TM_RIG/env" ]; then
  own=$(mktemp -d /tmp/tm-rig.XXXXXX)
  bash "$root/tools/rig/start.sh" "$own" >/dev/null
  TM_RIG=$own
fi
. "$TM_RIG/env"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mf=n;d3dcompiler_47=n;LibMWCapture=n}"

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

rc=0
wine "$tests_exe" >"$out" 2>&1 || rc=$?
tr -d '\r' <"$out" | grep -E '^\[  (FAILED|PASSED) |Failure|DPI' || true
grep -q "naming dialog at 144 DPI" "$out" || { echo "FAIL: the dialog did not run at 144 DPI" >&2; exit 1; }
[ "$rc" -eq 0 ] || { echo "FAIL: win_dialog_tests exit status $rc" >&2; tr -d '\r' <"$out" | tail -40 >&2; exit 1; }
echo ok
