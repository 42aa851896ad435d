#!/usr/bin/env bash
# Starts the private test rig in folder $1: a Wine prefix (copied from a booted
# template cached under ~/.cache), an X display of its own (display.sh), and a private
# PulseAudio server. Writes $1/env, which wine-exec.sh and the e2e scripts
# source. Stop it with stop.sh $1.
#
# TM_WINE chooses the Wine: 10 (the default: Debian 13's Wine in the root that
# tools/setup.sh builds) or 8 (Debian 12's own). Every wine, wineserver,
# wineboot and winepath of the rig and of the scripts that source its env
# goes to the chosen one through the commands in $1/bin, first on PATH. A
# Wine that is not there is an error: the rig never falls back to the other.
set -euo pipefail
state=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

export WINEDEBUG=-all
cache=${TM_CACHE:-$HOME/.cache/tallowmere}
mkdir -p "$cache"

wine_version=${TM_WINE:-10}
mkdir -p "$state/bin"
for cmd in wine wineserver wineboot winepath; do
  case $wine_version in
    10) target="exec '$here/wine-root.sh' $cmd \"\$@\"" ;;
    8) target="exec /usr/bin/$cmd \"\$@\"" ;;
    *) echo "rig: TM_WINE must be 8 or 10, not '$wine_version'" >&2; exit 2 ;;
  esac
  printf '#!/bin/sh\n%s\n' "$target" >"$state/bin/$cmd"
  chmod +x "$state/bin/$cmd"
done
export PATH="$state/bin:$PATH"
if [ "$wine_version" = 10 ] && ! "$here/wine10-root.sh" ready; then
  echo "rig: Wine 10 is not set up ($("$here/wine10-root.sh" path) missing or half built): run tools/setup.sh, or choose TM_WINE=8" >&2
  exit 1
fi
wine_banner=$(wine --version 2>/dev/null) || true
case $wine_banner in
  "wine-$wine_version".*) ;;
  *) echo "rig: asked for Wine $wine_version, but wine says '$wine_banner'" >&2; exit 1 ;;
esac
template="$cache/prefix-$(tr -c 'a-zA-Z0-9.\n' '_' <<<"$wine_banner")"
# Which shader compiler the program gets: Wine 8's own d3dcompiler_47 cannot
# compile the program's shader, so there the test stand-in beside the exe is
# preferred; Wine 10 compiles the shipped shader itself, and "b" makes sure
# the stand-in is never taken even where it lies beside the exe.
case $wine_version in
  8) overrides="mf=n;d3dcompiler_47=n;LibMWCapture=n" ;;
  10) overrides="mf=n;d3dcompiler_47=b;LibMWCapture=n" ;;
esac
# Direct3D: TM_D3D=wined3d (Wine's own, on OpenGL) or dxvk (on Vulkan, Wine
# 10 only, from the root's dxvk-wine64). DXVK is what gives the frame-latency
# waitable and frame statistics that wined3d lacks; its dxgi, d3d11 and
# d3d10core replace Wine's in the prefix's system32, chosen by the overrides,
# the way Debian's dxvk-setup installs them.
d3d=${TM_D3D:-wined3d}
case $d3d in
  wined3d) ;;
  dxvk)
    [ "$wine_version" = 10 ] || { echo "rig: TM_D3D=dxvk needs Wine 10 (Debian 12 has no DXVK)" >&2; exit 2; }
    overrides="$overrides;dxgi,d3d11,d3d10core=n"
    template="$template-dxvk" ;;
  *) echo "rig: TM_D3D must be wined3d or dxvk, not '$d3d'" >&2; exit 2 ;;
esac

# Display: Xorg with the dummy driver (display.sh; Xvfb only where Xorg
# cannot start), a free number of its own, so rigs started at the same time
# never collide. TM_DISPLAY names an existing display to use instead
# (tools/run.sh on a desktop).
if [ -n "${TM_DISPLAY:-}" ]; then
  disp=${TM_DISPLAY#:}
  echo desktop >"$state/display-kind"
else
  disp=$("$here/display.sh" start "$state")
fi
export DISPLAY=:$disp

# Wine prefix: booting one takes ~8 s, copying a booted one ~2 s.
# Rigs started at the same time (parallel tests, two users of one cache)
# build the template once: the first takes the lock, the others wait for it.
exec 9>"$template.lock"
flock 9
if [ ! -f "$template/.tm-ready" ]; then
  rm -rf "$template.tmp"
  WINEPREFIX="$template.tmp" wineboot -i >/dev/null 2>&1 || true
  # Without a "Segoe UI" replacement DirectWrite lays out nothing (0 lines,
  # every call S_OK). Without Managed=N every DestroyWindow waits 2 s for a
  # window manager that is not there.
  WINEPREFIX="$template.tmp" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Segoe UI" /d "DejaVu Sans" /f >/dev/null 2>&1
  WINEPREFIX="$template.tmp" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  WINEPREFIX="$template.tmp" wineserver -w
  if [ "$d3d" = dxvk ]; then
    # The links point into the root, where Wine runs (tools/rig/wine-root.sh).
    for dll in dxgi d3d11 d3d10core; do
      ln -sf "/usr/lib/dxvk/wine64/$dll.dll.so" "$template.tmp/drive_c/windows/system32/$dll.dll"
    done
  fi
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
flock -u 9
exec 9>&-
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
  echo "export TM_WINE='$wine_version'"
  echo "export TM_WINE_OVERRIDES='$overrides'"
  echo "export PATH='$state/bin':\"\$PATH\""
  echo "export TM_PREFIX_TEMPLATE='$template'"
  echo "export WINEPREFIX='$WINEPREFIX'"
  echo "export WINEDEBUG=-all"
  echo "export TM_D3D='$d3d'"
  echo "export TM_DISPLAY_KIND='$(cat "$state/display-kind")'"
  # DXVK writes its own log files beside the exe and talks on standard
  # error unless told not to.
  echo "export DXVK_LOG_LEVEL=none"
  echo "export DXVK_LOG_PATH=none"
  echo "export DISPLAY=':$disp'"
} >"$state/env"

# Private PulseAudio (endpoints for the audio tests); optional extras come from
# pulse.sh so the audio rig can grow without touching this file.
# The audio tests rely on it: a server that does not start stops the rig.
if ! "$here/pulse.sh" start "$state" >>"$state/env"; then
  echo "rig: PulseAudio did not start (see $state/pulse/pulse.log)" >&2
  exit 1
fi
echo "$state/env"
