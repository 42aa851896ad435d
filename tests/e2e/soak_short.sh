#!/usr/bin/env bash
# The short soak and fault run (tools/soak.sh): about three minutes of
# 720p60 from the virtual card; 3 unplugs and replugs and 5 removals of the
# card's sound source with an unwritable settings folder among them as the
# warm-up, then 24 replugs in a row. Recoveries within their deadlines,
# handles and threads flat, and private bytes flat over the 24 replugs
# (docs/soak.md says what this can and cannot catch).
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
exec bash "$(dirname "$0")/../../tools/soak.sh" --exe "$1"
