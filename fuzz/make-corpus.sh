#!/usr/bin/env bash
# Rebuilds the seed corpus of the fuzz targets: small valid bundles and videos, the states an
# edit in place passes through, and a few near misses, so the fuzzer starts inside the format
# instead of having to find it. The edit target starts from the same videos.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
bundles="$here/corpus/fuzz_bundle"
videos="$here/corpus/fuzz_load"
edits="$here/corpus/fuzz_edit"
mkdir -p "$bundles" "$videos" "$edits"

# entry NAME DATA: one bundle entry.
entry() { printf '%s\0%d\0%s' "$1" "${#2}" "$2"; }
byte() { printf "\\x$(printf %02x "$1")"; }
be32() { byte $(($1 >> 24 & 255)); byte $(($1 >> 16 & 255)); byte $(($1 >> 8 & 255)); byte $(($1 & 255)); }
# chunk BUNDLEFILE: the ".SUB" chunk around a bundle.
chunk() { printf '.SUB'; be32 $(($(stat -c %s "$1") + 10)); printf '\0\0'; cat "$1"; }
# trailer OFFSET [MARKER]: the locator trailer.
trailer() { printf '\xff\xff\xff\xff%s\xff\xff\xff\xff%016X\xff\xff\xff\xff' "${2:-SUBTITLE}" "$1"; }
# guard: the empty index chunk and four zero bytes between the video and the chunk.
guard() { printf 'INDX\0\0\0\x14'; head -c 16 /dev/zero; }
be64() { be32 $(($1 >> 32 & 0xFFFFFFFF)); be32 $(($1 & 0xFFFFFFFF)); }
# crc32c FILE: the CRC-32C (Castagnoli) of the file's bytes, a bit at a time.
crc32c() {
    local crc=$((0xFFFFFFFF)) b k
    for b in $(od -An -v -tu1 "$1"); do
        crc=$((crc ^ b))
        for k in 1 2 3 4 5 6 7 8; do crc=$(((crc >> 1) ^ (0x82F63B78 & -(crc & 1)))); done
    done
    echo $((crc ^ 0xFFFFFFFF))
}
# record VIDEOEND CHUNKAT: the edit record of earlier versions, before the copy of their
# edits in place.
record() { printf '\xff\xff\xff\xffSUBVIDEO\xff\xff\xff\xff%016X%016X\xff\xff\xff\xff' "$1" "$2"; }
# record2 VIDEOEND CHUNKAT OLDEND COPYAT COPYFILE: the record that ends the file while an
# edit in place runs, with the checksums of the copy (the chunk in COPYFILE) and of itself.
record2() {
    { printf '\xff\xff\xff\xffSUBEDIT2\xff\xff\xff\xff'; be64 "$1"; be64 "$2"; be64 "$3"; be64 "$4"
      be64 "$(size "$5")"; be32 "$(crc32c "$5")"; } > "$tmp/record-head"
    cat "$tmp/record-head"; be32 "$(crc32c "$tmp/record-head")"
}
page() { echo $((($1 + 4095) / 4096 * 4096)); }
# pending BEFORE VIDEOEND CHUNKAT CHUNKFILE [WRITTEN]: BEFORE with an edit in place to the
# chunk in CHUNKFILE begun: zeros, the copy from the first page past both the old end and
# the new tail (only its first WRITTEN bytes, the rest still zeros, when given), zeros, and
# the record in the page after the copy.
pending() {
    local old copy copyAt recordAt
    old=$(size "$1"); copy=$(size "$4")
    copyAt=$(page $((old > $3 + copy + 36 ? old : $3 + copy + 36)))
    recordAt=$(page $((copyAt + copy)))
    cat "$1"; head -c $((copyAt - old)) /dev/zero
    if [ $# -ge 5 ]; then head -c "$5" "$4"; head -c $((copy - $5)) /dev/zero; else cat "$4"; fi
    head -c $((recordAt - copyAt - copy)) /dev/zero
    record2 "$2" "$3" "$old" "$copyAt" "$4"
}
size() { stat -c %s "$1"; }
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
{ cat "$tmp/video"; chunk "$tmp/bundle"; trailer "$n"; printf 'appended by another tool'; } > "$videos/bytes-after-trailer"
{ cat "$tmp/video"; guard; chunk "$tmp/bundle"; trailer $((n + 24)); } > "$videos/guarded"
{ cat "$tmp/video"; guard; chunk "$tmp/bundle"; } > "$videos/guarded-without-trailer"

# An edit in place of the guarded file that adds an entry: the copy beyond both tails (the
# edit record, the new chunk, a trailer pointing at the copy) cut short, then whole.
x=$((n + 24))
{ cat "$tmp/bundle"; entry 3.ssa 'Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,added'; } > "$tmp/grown"
chunk "$tmp/grown" > "$tmp/grown-chunk"
at=$((x + $(size "$tmp/grown-chunk") + 36))
{ cat "$videos/guarded"; head -c $((at - $(size "$videos/guarded"))) /dev/zero; record "$n" "$x"; } > "$tmp/copy-start"
{ cat "$tmp/copy-start"; head -c 30 "$tmp/grown-chunk"; } > "$videos/partly-written-copy"
{ cat "$tmp/copy-start"; cat "$tmp/grown-chunk"; trailer $((at + 52)); } > "$videos/complete-copy"
# An edit of the guarded file that removes an entry, cut after the new chunk was written in
# place but before the file was cut: the shorter new tail, the rest of the old one, the copy.
entry 1.srt $'1\n00:00:01,000 --> 00:00:02,000\nHello\n' > "$tmp/shrunk"
chunk "$tmp/shrunk" > "$tmp/shrunk-chunk"
at=$(size "$videos/guarded")
{ cat "$tmp/video"; guard; cat "$tmp/shrunk-chunk"; trailer "$x"; } > "$tmp/rewritten"
{ cat "$tmp/rewritten"; tail -c +$(($(size "$tmp/rewritten") + 1)) "$videos/guarded"; record "$n" "$x";
  cat "$tmp/shrunk-chunk"; trailer $((at + 52)); } > "$videos/rewritten-before-the-cut"
# The first attachment of a video without one: the copy stands beyond the place of the guard.
chunk "$tmp/bundle" > "$tmp/first-chunk"
at=$((x + $(size "$tmp/first-chunk") + 36))
{ cat "$tmp/video"; head -c $((at - n)) /dev/zero; record "$n" "$x"; cat "$tmp/first-chunk"; trailer $((at + 52)); } > "$videos/first-attachment-copy"

# An edit in place as this version writes it, from the guarded file: the copy whole (the
# reader takes it), torn (the old attachment stands), the record torn or its own checksum
# off (no record at all), and a record that names another video end than the file's (not
# this program's, so the file reads as if it were not there).
pending "$videos/guarded" "$n" "$x" "$tmp/grown-chunk" > "$videos/edit-copy-whole"
pending "$videos/guarded" "$n" "$x" "$tmp/grown-chunk" 30 > "$videos/edit-copy-torn"
head -c $(($(size "$videos/edit-copy-whole") - 24)) "$videos/edit-copy-whole" > "$videos/edit-record-torn"
{ head -c $(($(size "$videos/edit-copy-whole") - 40)) "$videos/edit-copy-whole"; printf 'X'
  tail -c 39 "$videos/edit-copy-whole"; } > "$videos/edit-record-checksum-off"
pending "$videos/guarded" $((n + 24)) $((n + 24)) "$tmp/grown-chunk" 30 > "$videos/edit-record-mismatched"
# The same for an edit that removes an entry, and for the first attachment of a video
# without one.
pending "$videos/guarded" "$n" "$x" "$tmp/shrunk-chunk" > "$videos/edit-shrinking-copy-whole"
pending "$tmp/video" "$n" "$x" "$tmp/first-chunk" > "$videos/edit-first-attachment-whole"
pending "$tmp/video" "$n" "$x" "$tmp/first-chunk" 12 > "$videos/edit-first-attachment-torn"

# Records with sound checksums and a whole copy that do not describe the file: the video
# end at 0, and one inside the video. The file (a longer video with the one-entry chunk) has
# its attachment, then foreign bytes.
video 8 > "$tmp/video8"
n8=$(size "$tmp/video8")
{ cat "$tmp/video8"; guard; cat "$tmp/shrunk-chunk"; trailer $((n8 + 24)); } > "$tmp/guarded8"
pending "$tmp/guarded8" 0 0 "$tmp/first-chunk" > "$videos/record-with-a-video-end-of-0"
pending "$tmp/guarded8" 40 64 "$tmp/first-chunk" > "$videos/record-with-a-video-end-inside-the-video"
# An edit cut short after the file's new length reached the disk but not its record: zeros
# alone after the trailer.
{ cat "$tmp/guarded8"; head -c 5000 /dev/zero; } > "$videos/zeros-after-trailer"
# A damaged bundle whose chunk its size field frames, with nothing, one byte or two after
# its trailer: the same damage each time.
{ printf '.RMF'; for k in $(seq 0 95); do byte $(((3 + 7 * k) % 251)); done; } > "$tmp/pattern"
{ entry a.srt xyz; printf '%s\0%s\0%s' bb.ssa 10 01234; } > "$tmp/damaged"
{ cat "$tmp/pattern"; chunk "$tmp/damaged"; trailer 100; } > "$videos/damaged-chunk-framed-by-size"
{ cat "$videos/damaged-chunk-framed-by-size"; printf x; } > "$videos/damaged-chunk-framed-by-size-and-a-byte"
{ cat "$videos/damaged-chunk-framed-by-size"; printf xy; } > "$videos/damaged-chunk-framed-by-size-and-two-bytes"

cp "$videos"/* "$edits"/
{ entry A.srt hi; entry a.SRT xyz; entry b.ssa ""; } > "$tmp/twins"
{ cat "$tmp/video"; guard; chunk "$tmp/twins"; trailer $((n + 24)); } > "$edits/case-twins"
