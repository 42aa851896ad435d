#!/usr/bin/env bash
# The Wine 10 root: a minimal Debian 13 (trixie) tree with Debian's Wine 10
# and the libraries it needs, built once on this Debian 12 machine and cached
# beside the rig's prefix templates. Windows programs run in it through
# bubblewrap (tools/rig/wine-root.sh), which needs no root; building it does
# (debootstrap, chroot), so setup runs this with sudo when it is not root.
#
#   wine10-root.sh path     prints where the root is (built or not)
#   wine10-root.sh ready    status 0 when a complete root is there
#   wine10-root.sh build    builds it unless a complete one is there; a root
#                           left half built (interrupted, disk full) has no
#                           stamp and is built again from scratch
#
# Debian 12's own Wine is 8.0; Wine 10 compiles the program's real shader
# (Wine 8's compiler cannot) and answers more of DXGI and WASAPI, so the tests
# run on both.
set -euo pipefail
cache=${TM_CACHE:-$HOME/.cache/tallowmere}
root="$cache/wine10-root"
mirror=${TM_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# Beyond wine itself: without libgl1/libglx-mesa0 wined3d has no OpenGL and
# D3D11CreateDevice fails without a word; the X client libraries are the ones
# winex11 loads at run time; libpulse0 gives winepulse its server; DejaVu is
# what the rig's "Segoe UI" replacement names; DXVK (TM_D3D=dxvk) is the
# Vulkan-based D3D11 that gives the frame-latency waitable wined3d lacks.
packages=(
  wine wine64 libwine
  libgl1 libglx-mesa0 libgl1-mesa-dri mesa-vulkan-drivers
  libxrandr2 libxi6 libxinerama1 libxcomposite1 libxxf86vm1 libxcursor1 libxext6 libxrender1 libxfixes3
  libpulse0 fonts-dejavu-core
  dxvk-wine64 libvulkan1
)
# The stamp names what the root was built from: a changed package list
# builds it again.
stamp="trixie ${packages[*]}"

ready() { [ -f "$root/.tm-ready" ] && [ "$(cat "$root/.tm-ready")" = "$stamp" ]; }

case ${1:-} in
  path) echo "$root"; exit 0 ;;
  ready) ready; exit ;;
  build) ;;
  *) echo "usage: wine10-root.sh path|ready|build" >&2; exit 2 ;;
esac
ready && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "wine10-root: building the Wine 10 root needs root (debootstrap, chroot)" >&2
  exit 1
fi
for tool in debootstrap chroot bwrap; do
  command -v "$tool" >/dev/null || { echo "wine10-root: $tool is missing" >&2; exit 1; }
done

mkdir -p "$cache"
log="$cache/wine10-root.log"
tmp="$root.tmp"
rm -rf "$tmp" "$root"
echo "setup: building the Wine 10 root in $root (about 2 minutes; log: $log)" >&2
fail() {
  echo "wine10-root: $1 failed; see $log" >&2
  rm -rf "$tmp"
  exit 1
}
: >"$log"
inroot() { chroot "$tmp" /usr/bin/env DEBIAN_FRONTEND=noninteractive "$@" >>"$log" 2>&1; }
debootstrap --variant=minbase trixie "$tmp" "$mirror" >>"$log" 2>&1 || fail "debootstrap from $mirror"
inroot apt-get update -qq || fail "apt-get update in the root"
inroot apt-get install -y -qq --no-install-recommends "${packages[@]}" || fail "apt-get install in the root"
inroot apt-get clean || true
# Wine needs /proc (its loader finds itself through /proc/self/exe), which a
# plain chroot lacks: ask it the way the rig will run it.
version=$(bwrap --ro-bind "$tmp" / --proc /proc --dev /dev wine --version 2>>"$log" || true)
case $version in
  wine-10.*) ;;
  *) echo "wine10-root: the root's wine says '$version', not 10" >&2; rm -rf "$tmp"; exit 1 ;;
esac
printf '%s' "$stamp" >"$tmp/.tm-ready"
mv "$tmp" "$root"
echo "setup: Wine 10 root ready ($version)" >&2
