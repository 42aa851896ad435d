#!/usr/bin/env bash
# The real tallowmere.exe names the running capture device in its title: the
# virtual card (tests/fakes/mf, configured through TM_VIRTUAL_CARD) plays a
# card whose profile in the settings file carries a user-given name; when the
# card goes away the title is "Tallowmere" again.
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
tm_appdata "tm-e2e-window-title-$$"
card="$work/card.txt"

# The example settings pin this card's link (upper case) and name its
# profile (lower-case key) "Konsole"; the pinned 1080p60 NV12 mode is offered.
mkdir -p "$(dirname "$settings")"
cp "$root/tests/data/settings_example.json" "$settings"
link='\\?\USB#VID_1234&PID_5678#7&1f2e3d4c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global'
cat >"$card" <<EOF
device "Game Capture HD60" "$link"
type NV12 1920x1080 60/1
EOF

export TM_VIRTUAL_CARD="$card"
tm_start

dash=$(printf '\xe2\x80\x93')
echo "the title names the running card by its profile name"
tm_wait_field 10 title "Konsole (Game Capture HD60) $dash Tallowmere" || tm_fail "title of the running card"

echo "the card goes: the title is Tallowmere again"
cat >"$card.new" <<EOF
device "Game Capture HD60" "$link" gone
type NV12 1920x1080 60/1
EOF
mv "$card.new" "$card"
tm_wait_field 10 title "Tallowmere" || tm_fail "title after the card went away"

tm_close
echo "ok"
