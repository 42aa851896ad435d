#!/usr/bin/env bash
# The sound pass-through's figures (tools/measure_sound.py says what and how):
#   measure_sound.sh bench|long [options]   needs TM_RIG (or starts a rig of its own)
# The build folder defaults to ${TM_BUILD:-build}/mingw.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
own=""
if [ -z "${TM_RIG:-}" ] || [ ! -f "$TM_RIG/env" ]; then
  own=$(mktemp -d /tmp/tm-rig.XXXXXX)
  bash "$root/tools/rig/start.sh" "$own" >/dev/null
  TM_RIG=$own
  trap 'bash "$root/tools/rig/stop.sh" "$own"; rm -rf "$own"' EXIT
fi
# shellcheck disable=SC1091
. "$TM_RIG/env"
# Debian's interpreter: it has numpy and matplotlib (a pyenv python3 first on
# PATH may not).
/usr/bin/python3 "$root/tools/measure_sound.py" "$@" --build "${TM_BUILD:-$root/build}/mingw"
