#!/usr/bin/env bash
# Runs a Windows test executable under Wine inside the test rig. Uses the rig
# named by $TM_RIG when there is one (tools/test.sh starts it once per run);
# otherwise starts a private one for this call only.
set -u
here=$(cd "$(dirname "$0")" && pwd)
own=""
if [ -z "${TM_RIG:-}" ] || [ ! -f "$TM_RIG/env" ]; then
  own=$(mktemp -d /tmp/tm-rig.XXXXXX)
  "$here/start.sh" "$own" >/dev/null
  TM_RIG=$own
fi
. "$TM_RIG/env"
# Test fakes sit beside the test executables; Wine must prefer them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-$TM_WINE_OVERRIDES}"
wine "$@"
rc=$?
[ -n "$own" ] && { "$here/stop.sh" "$own"; rm -rf "$own"; }
exit $rc
