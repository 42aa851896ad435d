#!/usr/bin/env bash
# The short soak and fault run (tools/soak.sh): about two minutes of 1080p60
# from the virtual card with 10 unplugs and replugs, 5 removals of the card's
# sound source and an unwritable settings folder in the middle; recoveries
# within their deadlines and memory, handles and threads flat.
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
exec bash "$(dirname "$0")/../../tools/soak.sh" --exe "$1"
