#!/usr/bin/env bash
# Renders the real window, headless, with a video muxed and loaded back, to
# docs/screenshot.png, and grown, to docs/screenshot-grown.png.
# Usage: scripts/screenshot.sh [BUILD_FOLDER] (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target tarnwick-screenshot
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$build/bin/tarnwick-screenshot" docs/screenshot.png
echo "wrote docs/screenshot.png"
QT_QPA_PLATFORM=offscreen "$build/bin/tarnwick-screenshot" docs/screenshot-grown.png 960x420
echo "wrote docs/screenshot-grown.png"
