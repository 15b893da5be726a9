#!/usr/bin/env bash
# Packs the Windows programs and the text on their use into
# DIST/tarnwick-VERSION-windows-x86_64.zip. Usage: pack-windows.sh BIN DIST VERSION
set -euo pipefail
bin=$1 dist=$2 version=$3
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
done
# Windows line ends, so that every editor there shows the text as meant.
sed 's/$/\r/' "$here/packaging/windows/README.txt" > "$stage/$name/README.txt"
mkdir -p "$dist"
rm -f "$dist/$name.zip"
(cd "$stage" && zip -q -X -r "$(cd "$here" && realpath -m "$dist")/$name.zip" "$name")
echo "packed $dist/$name.zip"
