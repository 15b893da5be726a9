#!/usr/bin/env bash
# Installs the Debian packages that the named groups need, only those missing, so that each
# make target brings only what it uses. Usage: install-deps.sh [GROUP]... (default: run)
#   run      build and start the window: the compiler, CMake, Ninja, Qt 6 (with its SVG plugins,
#            which draw the window's icon), mpv (the player), nlohmann-json (list --json)
#   test     the whole suite: GoogleTest, the media tools of the interop tests, a virtual
#            display, clang-format, the checks of the package (with what deb needs), and the
#            file-system tests' formatters and FUSE drivers (FAT32, exFAT, NTFS, XFS, btrfs)
#   windows  the MinGW-w64 cross-build and Wine to run it (GoogleTest's sources for its tests),
#            rsvg-convert and icotool, which make the programs' icon, NSIS, which makes the
#            installer, and osslsigncode, which signs the programs and the installer (SIGN=)
#   fuzz     clang and its libFuzzer runtime
#   format   clang-format (make format, make format-check)
#   deb      the Debian package: dpkg-shlibdeps, and file, which CPack runs to find programs
#   bench    GNU time, for the memory figures of bench/run.sh
set -euo pipefail

base=(build-essential cmake ninja-build pkg-config)
packages=("${base[@]}")
[ $# -gt 0 ] || set -- run
for group in "$@"; do
    case $group in
    run) packages+=(qt6-base-dev libqt6svg6 mpv nlohmann-json3-dev) ;;
    test) packages+=(qt6-base-dev libqt6svg6 mpv libgtest-dev ffmpeg mplayer xvfb xauth clang-format
                     dpkg-dev file lintian appstream mandoc desktop-file-utils
                     dosfstools exfatprogs fusefat exfat-fuse ntfs-3g xfsprogs btrfs-progs) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 zip libgtest-dev librsvg2-bin icoutils
                     nsis osslsigncode) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    format) packages+=(clang-format) ;;
    deb) packages+=(qt6-base-dev libqt6svg6 dpkg-dev file) ;;
    bench) packages+=(time) ;;
    *) echo "install-deps: unknown group '$group' (run, test, windows, fuzz, format, deb, bench)" >&2; exit 2 ;;
    esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
# Through env: sudo would drop the variable from the caller's environment.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
