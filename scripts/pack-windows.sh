#!/usr/bin/env bash
# Packs the Windows programs and the text on their use into
# DIST/tarnwick-VERSION-windows-x86_64.zip and, with NSIS, into the installer
# DIST/tarnwick-VERSION-setup.exe (packaging/windows/tarnwick.nsi). With SIGN set (see
# sign-windows.sh) the programs, the installer and its uninstaller are signed.
# Usage: pack-windows.sh BIN DIST VERSION ICON
set -euo pipefail
bin=$1 dist=$2 version=$3 icon=$(realpath "$4")
name=tarnwick-$version-windows-x86_64
here=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
# The programs go stripped: their debug sections would more than double their size.
for program in tarnwick.exe tarnwick-cli.exe; do
    [ -f "$bin/$program" ] || { echo "pack-windows: no $program in $bin" >&2; exit 1; }
    x86_64-w64-mingw32-strip -o "$stage/$name/$program" "$bin/$program"
    if x86_64-w64-mingw32-objdump -h "$stage/$name/$program" | grep -q '\.debug'; then
        echo "pack-windows: $program still has debug sections" >&2
        exit 1
    fi
    [ -z "${SIGN:-}" ] || "$here/scripts/sign-windows.sh" "$stage/$name/$program"
done
# Windows line ends, so that every editor there shows the text as meant.
sed 's/$/\r/' "$here/packaging/windows/README.txt" > "$stage/$name/README.txt"
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
rm -f "$dist/$name.zip"
(cd "$stage" && zip -q -X -r "$dist/$name.zip" "$name")
echo "packed $dist/$name.zip"

# The version resource wants four numbers.
numbers=$(echo "$version.0.0.0" | cut -d. -f1-4)
setup=$dist/tarnwick-$version-setup.exe
rm -f "$setup"
signing=()
[ -z "${SIGN:-}" ] || signing=(-DSIGN_TOOL="$here/scripts/sign-windows.sh")
# -WX: a warning (a file missing from a wildcard, an unused function) fails the build.
makensis -V2 -WX -DVERSION="$version" -DVERSION4="$numbers" -DSTAGE="$stage/$name" -DICON="$icon" \
    -DOUTFILE="$setup" "${signing[@]}" "$here/packaging/windows/tarnwick.nsi"
echo "packed $setup"
