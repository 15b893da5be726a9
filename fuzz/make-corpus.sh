#!/usr/bin/env bash
# Rebuilds the seed corpus of both fuzz targets: small valid bundles and videos, and a few
# near misses, so the fuzzer starts inside the format instead of having to find it.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
bundles="$here/corpus/fuzz_bundle"
videos="$here/corpus/fuzz_load"
mkdir -p "$bundles" "$videos"

# entry NAME DATA: one bundle entry.
entry() { printf '%s\0%d\0%s' "$1" "${#2}" "$2"; }
byte() { printf "\\x$(printf %02x "$1")"; }
be32() { byte $(($1 >> 24 & 255)); byte $(($1 >> 16 & 255)); byte $(($1 >> 8 & 255)); byte $(($1 & 255)); }
# chunk BUNDLEFILE: the ".SUB" chunk around a bundle.
chunk() { printf '.SUB'; be32 $(($(stat -c %s "$1") + 10)); printf '\0\0'; cat "$1"; }
# trailer OFFSET [MARKER]: the locator trailer.
trailer() { printf '\xff\xff\xff\xff%s\xff\xff\xff\xff%016X\xff\xff\xff\xff' "${2:-SUBTITLE}" "$1"; }
video() { for i in $(seq 1 "$1"); do printf '.RMF\0\0\0\x12\0\0frame %04d ' "$i"; done; }

{ entry a.srt xyz; entry b.ssa ""; } > "$bundles/two-entries"
{ entry A.srt hi; entry a.SRT xyz; } > "$bundles/case-twins"
{ entry ../x 1; entry /etc/x 2; entry '..\x' 3; entry "" 4; entry . 5; entry $'a\tb"c\x01' 6; } > "$bundles/hostile-names"
{ entry a.srt abc; printf '%s\0%s\0%s' b.srt 100 short; } > "$bundles/short-last"
{ entry a.srt abc; printf '%s\0%s\0%s' b.srt -1 x; } > "$bundles/negative-size"
{ printf 'n%.0s' $(seq 1 255); entry "" ""; } > "$bundles/longest-name"
{ entry 1.srt $'1\n00:00:01,000 --> 00:00:02,000\nHello\n'; entry 2.sub '{1}{25}Hello'; } > "$bundles/subtitles"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$bundles/subtitles" "$tmp/bundle"
video 3 > "$tmp/video"
n=$(stat -c %s "$tmp/video")
{ cat "$tmp/video"; chunk "$tmp/bundle"; trailer "$n"; } > "$videos/with-trailer"
{ cat "$tmp/video"; chunk "$tmp/bundle"; } > "$videos/without-trailer"
{ cat "$tmp/video"; chunk "$tmp/bundle"; trailer "$n" subtitle; } > "$videos/lower-case-marker"
{ cat "$tmp/video"; printf '.SUB'; cat "$tmp/video"; } > "$videos/stray-chunk-id"
: > "$tmp/empty"
{ cat "$tmp/video"; chunk "$tmp/empty"; trailer "$n"; } > "$videos/empty-bundle"
{ chunk "$bundles/two-entries"; trailer 0; } > "$videos/chunk-only"
