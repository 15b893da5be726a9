#!/usr/bin/env bash
# Renders the SVG icon at the sizes Windows asks for and packs them into one .ico, the
# largest stored as PNG as Windows Vista and later read it. The build runs it (rsvg-convert
# from librsvg2-bin, icotool from icoutils). Usage: make-icon.sh SVG ICO
set -euo pipefail
svg=$1 ico=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=()
for size in 16 20 24 32 40 48 64; do
    rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$svg"
    small+=("$work/$size.png")
done
rsvg-convert -w 256 -h 256 -o "$work/256.png" "$svg"
icotool -c -o "$ico.new" "${small[@]}" -r "$work/256.png"
mv "$ico.new" "$ico"
