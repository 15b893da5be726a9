#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, then compares what tarnwick-cli.exe writes with
# what the Linux build writes. Usage: test-windows.sh WINDOWS_BUILD LINUX_BIN [JOBS]
set -euo pipefail
# Window tests need a display: a virtual one when there is none (CI, ssh).
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
# Wine turns Unix file names into Windows ones through the locale's character set: the
# tests' names beyond ASCII ("é", "中文") need a UTF-8 one, which a plain C locale is not.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    export LC_ALL=C.UTF-8
fi
build=$(cd "$1" && pwd)
linux_bin=$2
jobs=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)

# A Wine prefix of the build's own and one wineserver for the whole run.
. "$here/wine-session.sh" "$build/wine"

(cd "$build" && ctest --output-on-failure -j "$jobs")
"$here/compare-windows.sh" "$build/bin" "$linux_bin"
