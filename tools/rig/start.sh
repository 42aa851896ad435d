#!/usr/bin/env bash
# Starts the private test rig in folder $1: a Wine prefix (copied from a booted
# template cached under ~/.cache), an Xvfb display of its own, and a private
# PulseAudio server. Writes $1/env, which wine-exec.sh and the e2e scripts
# source. Stop it with stop.sh $1.
set -euo pipefail
state=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

export WINEDEBUG=-all
cache=${TM_CACHE:-$HOME/.cache/tallowmere}
template="$cache/prefix-$(wine --version 2>/dev/null | tr -c 'a-zA-Z0-9.\n' '_')"
mkdir -p "$cache"

# Display: Xvfb picks a free number itself (-displayfd), so rigs started at
# the same time never collide. TM_DISPLAY names an existing display to use
# instead (tools/run.sh on a desktop).
if [ -n "${TM_DISPLAY:-}" ]; then
  disp=${TM_DISPLAY#:}
else
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 1 100); do [ -s "$state/display" ] && break; sleep 0.1; done
  disp=$(tr -dc '0-9' <"$state/display")
fi
export DISPLAY=:$disp

# Wine prefix: booting one takes ~8 s, copying a booted one ~2 s.
if [ ! -f "$template/.tm-ready" ]; then
  rm -rf "$template.tmp"
  WINEPREFIX="$template.tmp" wineboot -i >/dev/null 2>&1 || true
  # Without a "Segoe UI" replacement DirectWrite lays out nothing (0 lines,
  # every call S_OK). Without Managed=N every DestroyWindow waits 2 s for a
  # window manager that is not there.
  WINEPREFIX="$template.tmp" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Segoe UI" /d "DejaVu Sans" /f >/dev/null 2>&1
  WINEPREFIX="$template.tmp" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  WINEPREFIX="$template.tmp" wineserver -w
  touch "$template.tmp/.tm-ready"
  rm -rf "$template"
  mv "$template.tmp" "$template"
fi
# Wine links Desktop, Documents, Pictures ... to the Unix home; a test program
# writing screenshots would then write into $HOME. Real folders keep every
# prefix to itself (idempotent, also for a template cached before this rule).
for link in "$template"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
done
rm -rf "$state/prefix"
cp -a "$template" "$state/prefix"
export WINEPREFIX="$state/prefix"
# One persistent wineserver for the whole run, warmed up before any test:
# a cold wineserver costs 7-12 s per start, and two Wine programs that start
# together on a cold, freshly copied prefix have been seen to hang for good.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true

{
  echo "export TM_RIG='$state'"
  echo "export TM_PREFIX_TEMPLATE='$template'"
  echo "export WINEPREFIX='$WINEPREFIX'"
  echo "export WINEDEBUG=-all"
  echo "export DISPLAY=':$disp'"
} >"$state/env"

# Private PulseAudio (endpoints for the audio tests); optional extras come from
# pulse.sh so the audio rig can grow without touching this file.
if [ -x "$here/pulse.sh" ] && command -v pulseaudio >/dev/null; then
  "$here/pulse.sh" start "$state" >>"$state/env" || echo "rig: PulseAudio did not start" >&2
fi
echo "$state/env"
