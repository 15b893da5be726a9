#!/usr/bin/env bash
# Renders the Win32 window under Wine on a virtual display, at 96 and at 144 DPI, to
# docs/screenshot-windows-96.png and docs/screenshot-windows-144.png.
# Usage: scripts/screenshot-windows.sh [WINDOWS_BUILD_FOLDER] (default: build-windows).
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi
cd "$(dirname "$0")/.."
build="${1:-build-windows}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DTARNWICK_GUI=OFF
cmake --build "$build" --target tarnwick-screenshot
build=$(cd "$build" && pwd)

# A prefix of its own, so that the DPI set here changes nobody's tests.
. scripts/wine-session.sh "$build/wine-screenshot"

mkdir -p docs
for dpi in 96 144; do
    cmake -DWINE="$(command -v wine)" -DDPI=$dpi -P tests/ui/WineDisplay.cmake
    wine "$build/bin/tarnwick-screenshot.exe" "$(winepath -w "docs/screenshot-windows-$dpi.png")" </dev/null
    echo "wrote docs/screenshot-windows-$dpi.png"
done
