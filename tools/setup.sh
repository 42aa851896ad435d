#!/usr/bin/env bash
# Installs the Debian packages the build and the test rig need. Idempotent and
# quiet when everything is present; safe to run on every build.
set -euo pipefail

packages=(
  cmake g++ clang libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine64 xvfb xauth xdotool imagemagick
  pulseaudio pulseaudio-utils sox
  glslang-tools spirv-tools mesa-vulkan-drivers libvulkan-dev vulkan-tools
  unicode-data python3 zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
