#!/usr/bin/env bash
# End to end under Wine 10, whose D3DCompile compiles the program's own
# shader (Wine 8 needs the stand-in, which cannot tone-map): for each card
# below, the real tallowmere.exe shows a picture and S writes a screenshot
# whose eight bars are the CPU reference's (tests/data/bars_reference.txt,
# kept equal to the reference by shader.bars_reference) within 2 code
# values: BT.601 and full-range BT.709 NV12, YUY2, UYVY, and P010 PQ and HLG
# cards tone-mapped for the normal display. Standard error has no "Shader:"
# or "Graphics:" line.
# $1 = tallowmere.exe, $2 = build folder.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
here=$(cd "$(dirname "$0")" && pwd)
tm_rig
[ "${TM_WINE:-}" = 10 ] || tm_fail "the shipped shader is compiled by Wine 10 only (this rig runs Wine ${TM_WINE:-?})"
tm_prefix
shots=$pictures
mkdir -p "$(dirname "$settings")"
echo '{"hint_shown": 5, "window": [100, 100, 480, 300]}' >"$settings"
card="$work/card.txt"
: >"$card"
export TM_VIRTUAL_CARD="$card"
count_files() { { find "$shots" -maxdepth 1 -type f -name '*.png' 2>/dev/null || true; } | wc -l; }
newest() { ls -t "$shots"/*.png | head -n 1; }
title_has() { case "$(tm_field title)" in *"$1"*) return 0 ;; esac; return 1; }
more_files() { [ "$(count_files)" -gt "$1" ]; }

tm_start --lang en
tm_focus

# case name (a line of the reference table), then the card's type line
# without its size: each card gets a height of its own, so that a
# screenshot's size tells whose picture it is.
cases=(
  "nv12-bt601-limited|NV12 10/1 matrix=bt601 range=limited"
  "nv12-bt709-full|NV12 10/1 matrix=bt709 range=full"
  "yuy2-bt709-limited|YUY2 10/1 matrix=bt709 range=limited"
  "uyvy-bt601-limited|UYVY 10/1 matrix=bt601 range=limited"
  "p010-pq-bt2020-limited|P010 10/1 transfer=pq matrix=bt2020 primaries=bt2020 range=limited"
  "p010-hlg-bt2020-limited|P010 10/1 transfer=hlg matrix=bt2020 primaries=bt2020 range=limited"
)
W=640
n=0
for c in "${cases[@]}"; do
  name=${c%%|*} rest=${c#*|}
  n=$(( n + 1 ))
  H=$(( 120 + 4 * n ))
  type="${rest%% *} ${W}x${H} ${rest#* }"
  # A new device name and link each time: the program takes it as another card.
  printf 'device "Karte %d" "\\\\?\\usb#vid_0fd9&pid_0082#s%d&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"\n  type %s\n' \
    "$n" "$n" "$type" >"$card.new"
  mv "$card.new" "$card"
  tm_until 15 title_has "Karte $n" || tm_fail "$name: the card did not start (title $(tm_field title))"
  # S until a screenshot of this card's size comes: until its first frame
  # the program still holds the previous card's picture.
  png=""
  for _ in 1 2 3 4 5 6 7 8; do
    before=$(count_files)
    sleep 0.4
    xdotool key s
    tm_until 5 more_files "$before" || tm_fail "$name: S wrote no file"
    candidate=$(newest)
    if [ "$(identify -format '%w %h' "$candidate")" = "$W $H" ]; then png=$candidate; break; fi
  done
  [ -n "$png" ] || tm_fail "$name: no screenshot of the card's size"
  echo "$n. $name"
  python3 "$here/screenshot_check.py" reference "$png" "$W" "$H" "$name" | sed 's/^/  /' || true
  python3 "$here/screenshot_check.py" reference "$png" "$W" "$H" "$name" >/dev/null ||
    tm_fail "$name: the screenshot is not the reference's picture"
done

tm_close
grep -E '^(Shader|Graphics):' "$app_err" && tm_fail "graphics errors on standard error"
echo "shipped_shader: ok"
