#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, then compares what tarnwick-cli.exe writes with
# what the Linux build writes. Usage: test-windows.sh WINDOWS_BUILD LINUX_BIN [JOBS]
set -euo pipefail
# Window tests need a display: a virtual one when there is none (CI, ssh).
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
build=$(cd "$1" && pwd)
linux_bin=$2
jobs=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)

# A Wine prefix of the build's own, so that no user's settings or leftovers play a part.
# Without Mono and Gecko: the prefix is made without asking to install them.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One wineserver for the whole run: started per test it costs seconds each. It must be warm
# before the tests run: the first program it starts brings up Wine's own services, which
# keep that program's output open, and a test program's listing would then never end. So
# a warm-up program comes first, its output going nowhere.
if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true # one left by an earlier run with this prefix
    wineserver -w
else
    # The first program makes the prefix; its server has to be gone before ours starts.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    wineserver -w
fi
wineserver -p
trap 'wineserver -k' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

(cd "$build" && ctest --output-on-failure -j "$jobs")
"$here/compare-windows.sh" "$build/bin" "$linux_bin"
