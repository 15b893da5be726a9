#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the player need, only when missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libgtest-dev qt6-base-dev
          ffmpeg mpv mplayer clang clang-format libclang-rt-14-dev xvfb xauth time
          g++-mingw-w64-x86-64-posix wine wine64 zip)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
