#!/usr/bin/env bash
# Installs the Debian packages the build and the test rig need, and builds
# the Wine 10 root (tools/rig/wine10-root.sh) once. Idempotent and quiet when
# everything is present; safe to run on every build.
#
#   setup.sh                     a root that cannot be built fails setup
#   setup.sh --wine10-optional   it says so in one line and goes on (the
#                                demo then runs on Debian's Wine 8)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine10_optional=""
[ "${1:-}" = --wine10-optional ] && wine10_optional=1

packages=(
  cmake g++ clang libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine64 xvfb xauth xdotool imagemagick
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils
  tesseract-ocr tesseract-ocr-eng
  pulseaudio pulseaudio-utils sox
  glslang-tools spirv-tools mesa-vulkan-drivers libvulkan-dev vulkan-tools
  unicode-data python3 python3-pytest python3-numpy python3-matplotlib zip
  debootstrap bubblewrap
  libxcb1-dev libxcb-shm0-dev
  clang-format-14 clang-tidy-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$here/rig/wine10-root.sh" ready && exit 0
# The cache folder is the user's own even when sudo builds the root in it.
cache=${TM_CACHE:-$HOME/.cache/tallowmere}
mkdir -p "$cache"
if $sudo env TM_CACHE="$cache" ${TM_DEBIAN_MIRROR:+TM_DEBIAN_MIRROR="$TM_DEBIAN_MIRROR"} \
     bash "$here/rig/wine10-root.sh" build; then
  exit 0
fi
if [ -n "$wine10_optional" ]; then
  echo "setup: no Wine 10 root (see above); going on with Debian's Wine 8"
  exit 0
fi
echo "setup: FAILED: the Wine 10 root could not be built, and the tests need it (see above)" >&2
exit 1
