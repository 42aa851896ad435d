#!/usr/bin/env bash
# End to end: start-up reads the settings file, raises hint_shown, and the
# close (taskkill without /f = WM_CLOSE) writes the file back in the exact
# layout with the window rectangle; probe mode opens no window and leaves
# the file alone.
# Usage: startup.sh <tallowmere.exe> <build-dir>   (inside the rig env, or
# starts a private rig of its own)
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
tm_init "$@"
tm_rig
# A prefix of its own: its own settings folder. Wine's own mf.dll (no fake
# configured: no devices) is all this test needs.
tm_prefix
file=$settings
mkdir -p "$(dirname "$file")"

# The file as the program writes it, with a profile, no saved window yet and
# hint_shown 4 (the last start that shows the hint).
input=$(sed -e 's/"hint_shown": 3/"hint_shown": 4/' \
            -e '/"window": \[/,/\]/c\  "window": null,' "$root/tests/data/settings_example.json")
printf '%s' "$input" >"$file"
grep -q '"hint_shown": 4' "$file" || tm_fail "could not prepare the input file"

find_window() { xdotool search --name '^Tallowmere' 2>/dev/null | head -n 1; }

start=$(tm_now_ms)
tm_start
tm_close

[ -f "$file" ] || tm_fail "no settings file after the close"
[ -e "$file.neu" ] && tm_fail "the temporary file is still there"

# Expected: the input with hint_shown 5 and the window rectangle that the
# program recorded (taken from the file, checked for plausibility).
rect=$(python3 - "$file" <<'EOF'
import json, sys
w = json.load(open(sys.argv[1], encoding='utf-8'))['window']
assert isinstance(w, list) and len(w) == 4 and w[2] > 0 and w[3] > 0, w
print(' '.join(str(v) for v in w))
EOF
) || tm_fail "no plausible window rectangle in the saved file: $(cat "$file")"
read -r x y w h <<<"$rect"
expected=$(printf '%s' "$input" | sed -e 's/"hint_shown": 4/"hint_shown": 5/' \
  -e "s/^  \"window\": null,\$/  \"window\": [\n    $x,\n    $y,\n    $w,\n    $h\n  ],/")
if [ "$(cat "$file"; echo x)" != "$(printf '%s' "$expected"; echo x)" ]; then
  diff <(printf '%s\n' "$expected") <(cat "$file"; echo) >&2 || true
  tm_fail "the saved file differs from the expected layout"
fi
[ "$(tail -c 1 "$file")" = "}" ] || tm_fail "the file must end with the closing brace, no line feed"

# Probe mode: runs to its end by itself, shows no window, touches no settings.
saved=$(cat "$file")
wine "$exe" --theme light --probe >"$work/probe.out" 2>"$work/probe.err" &
app_pid=$!
no_window_until_end() {
  [ -n "$(find_window || true)" ] && tm_fail "probe mode opened a window"
  tm_ended
}
tm_until 20 no_window_until_end || tm_fail "probe mode did not end within 20 s"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || tm_fail "probe exit status $status: $(cat "$work/probe.err")"
[ "$(cat "$file")" = "$saved" ] || tm_fail "probe mode changed the settings file"

echo "startup.sh: ok in $(( $(tm_now_ms) - start )) ms"
