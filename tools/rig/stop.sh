#!/usr/bin/env bash
# Stops what start.sh started in folder $1, by PID.
set -u
state=$1
[ -f "$state/env" ] && . "$state/env"
WINEPREFIX="$state/prefix" wineserver -k 2>/dev/null || true
[ -x "$(dirname "$0")/pulse.sh" ] && "$(dirname "$0")/pulse.sh" stop "$state" 2>/dev/null
for f in "$state"/*.pid; do
  [ -f "$f" ] || continue
  kill "$(cat "$f")" 2>/dev/null || true
  rm -f "$f"
done
exit 0
