#!/usr/bin/env bash
# End to end: a graphics start that cannot succeed says why, once. Wine's
# Direct3D switched to its "no3d" renderer (a machine without a usable 3D
# driver) fails D3D11CreateDevice for hardware and WARP alike; the render
# thread retries every 500 ms, and in about 4 s of retries standard error
# carries exactly one "Graphics: D3D11CreateDevice failed: 0x80004005" line.
# (Disabling d3dcompiler_47 instead would not do: Wine's own d2d1 imports it,
# and the program would not load.) The window still opens, names the card
# and closes with status 0.
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
tm_prefix
wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d no3d /f >/dev/null 2>&1 || tm_fail "reg add failed"
cat >"$work/card.txt" <<'CARD'
device "Cam Link 4K" "\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  type NV12 640x360 30/1
CARD
export TM_VIRTUAL_CARD="$work/card.txt"
tm_start
title_has_card() { case "$(tm_field title)" in *"Cam Link 4K"*) return 0 ;; esac; return 1; }
tm_until 15 title_has_card || tm_fail "the card did not start"
sleep 4
tm_close
want="Graphics: D3D11CreateDevice failed: 0x80004005"
n=$(grep -c "^Graphics: " "$app_err" || true)
[ "$n" -eq 1 ] || tm_fail "$n Graphics lines on standard error, want 1"
grep -qx "$want" <(tr -d '\r' <"$app_err") || tm_fail "the line is not '$want'"
echo "graphics_failure: ok ($want)"
