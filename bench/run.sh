#!/usr/bin/env bash
# Measures the writer, the in-place editor and the reader of tarnwick-cli on large videos:
#   - mux of a 1 GiB video with two subtitle files against `cat VIDEO CHUNK > OUT && sync OUT`
#     writing the same bytes (CHUNK: the guard, the chunk and the trailer), in alternating
#     runs, once into a new output and once replacing an older one; the ratio of the medians
#     (target <= 0.85);
#   - peak memory of mux for a 64 MiB and a 1 GiB video (target: under 16 MiB, the same
#     for both);
#   - time of list on a 1 MiB and a 1 GiB video (target: the same for both);
#   - add of two subtitle files (about 120 KB together) to a 1 GiB video in place, and
#     remove of them again, against a full mux of that video with the same files; the ratio
#     of the medians (target <= 1/100);
#   - time of add on a 64 MiB and a 1 GiB video (target: the same for both);
#   - a season of 8 videos of 64 MiB, each with its subtitle beside it: `mux --each` with
#     -j 1 and -j 4 against a shell loop of one mux per video; videos a second, and the
#     ratio of the medians to the loop's (no target: what -j gains on this disk);
#   - then bench/sharing.sh: mux on XFS and btrfs against cp --reflink, and a cold list of a
#     video whose walk of its chunks fails against a cold tail -c 64MiB.
#   The add is timed twice: onto the plain video, then replacing both entries it attached.
# Usage: bench/run.sh BIN_FOLDER
# Works in a temporary folder beside BIN_FOLDER (or in $BENCH_DIR), which must be on a real
# disk, and removes it at the end. Needs about 3.5 GiB free there and GNU time.
# BENCH_RUNS (default 5) sets the runs of each side of the comparison and of the mux that
# the edits are held against; the edits, which take milliseconds, run 21 times each.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 1 ]; then
    echo "usage: $0 BIN_FOLDER" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runs=${BENCH_RUNS:-5}
list_runs=21
edit_runs=21
base=${BENCH_DIR:-$(dirname "$bin")}
gnu_time=/usr/bin/time

[ -x "$bin/tarnwick-cli" ] || { echo "no tarnwick-cli in $bin" >&2; exit 2; }
[ -x "$gnu_time" ] || { echo "GNU time ($gnu_time) is needed for the memory figures" >&2; exit 2; }
fs_type=$(stat -f -c %T "$base")
if [ "$fs_type" = tmpfs ] || [ "$fs_type" = ramfs ]; then
    echo "$base is in memory ($fs_type): set BENCH_DIR to a folder on a disk" >&2
    exit 2
fi
free_kib=$(df -Pk "$base" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((3584 * 1024)) ]; then
    echo "$base has $((free_kib / 1024)) MiB free; the benchmark needs 3584 MiB" >&2
    exit 2
fi

work=$(mktemp -d "$base/bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"

# The command line keeps its working files in its own folder: run a copy that lives here.
cp "$bin/tarnwick-cli" .
cli=$work/tarnwick-cli

# Real data, not sparse: 64 MiB from the random source, the 1 GiB video is it 16 times.
# Each video is laid out as RealMedia is, chunks from the first byte to the last: the 18-byte
# file header, then one data chunk whose size reaches the end of the file.
echo "preparing videos in $work ($fs_type)"
be32() { printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"; }
# chunked SIZE: a video of SIZE bytes whose data comes from standard input.
chunked() {
    printf '.RMF'; be32 18; head -c 10 /dev/zero
    printf 'DATA'; be32 $(($1 - 18))
    head -c $(($1 - 26))
}
head -c $((64 << 20)) /dev/urandom > random64
chunked $((64 << 20)) < random64 > v64.rm
# Exactly as much data as the chunk holds, so that no writer of the pipe is cut off.
{ for _ in $(seq 15); do cat random64; done; head -c $(((64 << 20) - 26)) random64; } | chunked $((1 << 30)) > v1g.rm
chunked $((1 << 20)) < random64 > v1.rm
rm random64
gib=$((1 << 30))
for i in $(seq 2000); do
    printf '%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nLine %d of the first subtitle file\n\n' \
        "$i" $((i / 60 % 60)) $((i % 60)) $((i / 60 % 60)) $((i % 60)) "$i"
done > first.srt
for i in $(seq 300); do printf '{%d}{%d}Line %d of the second file\n' $((i * 25)) $((i * 25 + 20)) "$i"; done > second.sub
# The two files the edits add and remove, about 120 KB together.
for i in $(seq 740); do
    printf '%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,800\nLine %d of the added subtitle file, long enough for a sentence\n\n' \
        "$i" $((i / 3600)) $((i / 60 % 60)) $((i % 60)) $((i / 3600)) $((i / 60 % 60)) $((i % 60)) "$i"
done > a.srt
{
    printf '[Script Info]\nScriptType: v4.00\nPlayResX: 384\nPlayResY: 288\n\n[V4 Styles]\n'
    printf 'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\n'
    printf 'Style: Default,Arial,20,16777215,65535,65535,0,0,0,1,2,1,2,10,10,10,0,0\n\n[Events]\n'
    printf 'Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n'
    for i in $(seq 500); do
        printf 'Dialogue: Marked=0,%d:%02d:%02d.00,%d:%02d:%02d.80,Default,,0000,0000,0000,,Line %d of the second file\n' \
            $((i / 3600)) $((i / 60 % 60)) $((i % 60)) $((i / 3600)) $((i / 60 % 60)) $((i % 60)) "$i"
    done
} > b.ssa
edit_bytes=$(cat a.srt b.ssa | wc -c)
sync

. "$(dirname "$0")/timing.sh"
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f s", us / 1e6 }'; }
fresh() { rm -f "$@"; sync; }

mux_1g=("$cli" mux -q -f -o out.rmvb v1g.rm first.srt second.sub)
cat_1g=(sh -c 'cat "$1" "$2" > "$3" && sync "$3"' cat v1g.rm chunk.bin out2.rmvb)

# One run of each first: they warm the caches, the mux gives the guard, chunk and trailer
# that cat appends, and both must write the same bytes.
fresh out.rmvb out2.rmvb
"${mux_1g[@]}"
tail -c +$((gib + 1)) out.rmvb > chunk.bin
# The guard: "INDX", size 20, version 0, 0 entries, stream 0, next index 0, 4 zero bytes.
guard_hex=$(echo '494e4458 00000014 0000 00000000 0000 00000000 00000000' | tr -d ' ')
[ "$(head -c 24 chunk.bin | od -An -v -tx1 | tr -d ' \n')" = "$guard_hex" ] ||
    { echo "mux did not write the 24-byte guard after the video" >&2; exit 1; }
[ "$(tail -c +25 chunk.bin | head -c 4)" = .SUB ] ||
    { echo "mux did not write the .SUB chunk after the guard" >&2; exit 1; }
[ "$(tail -c 20 chunk.bin | head -c 16)" = "$(printf '%016X' $((gib + 24)))" ] ||
    { echo "the trailer of the mux does not point at the chunk after the guard" >&2; exit 1; }
"${cat_1g[@]}"
cmp -s out.rmvb out2.rmvb || { echo "mux did not write the video unchanged, then its chunk" >&2; exit 1; }

# Alternating runs, the order swapped every round so that neither side always goes first.
# Every timed run starts alike: everything written and the disk settled, and either no
# output file ("new") or the output of the run before it ("replacing"), which mux replaces
# only once its copy is complete and cat truncates first.
# compare new|replacing: prints the two medians in microseconds, their ratio and the median
# of the pairs' ratios.
compare() {
    local mode=$1 m c
    settle() {
        if [ "$mode" = new ]; then fresh out.rmvb out2.rmvb; else sync; fi
        sleep 1
    }
    : > mux.times
    : > cat.times
    : > ratios
    for round in $(seq "$runs"); do
        if [ $((round % 2)) -eq 1 ]; then
            settle; m=$(micros "${mux_1g[@]}"); settle; c=$(micros "${cat_1g[@]}")
        else
            settle; c=$(micros "${cat_1g[@]}"); settle; m=$(micros "${mux_1g[@]}")
        fi
        echo "$m" >> mux.times
        echo "$c" >> cat.times
        awk -v m="$m" -v c="$c" 'BEGIN { printf "%.4f\n", m / c }' >> ratios
        echo "  $mode output, round $round: mux $(seconds "$m"), cat + sync $(seconds "$c")" >&2
    done
    local mm cm
    mm=$(median < mux.times)
    cm=$(median < cat.times)
    echo "$mm $cm $(awk -v m="$mm" -v c="$cm" 'BEGIN { printf "%.3f", m / c }') $(median < ratios)"
}
read -r new_mux new_cat new_ratio new_pairs < <(compare new)
"${mux_1g[@]}"
"${cat_1g[@]}"
read -r old_mux old_cat old_ratio old_pairs < <(compare replacing)
fresh out.rmvb out2.rmvb

# Peak resident memory in KiB of one mux.
peak_kib() {
    fresh out.rmvb
    "$gnu_time" -f %M -o peak.txt "$cli" mux -q -f -o out.rmvb "$1" first.srt second.sub
    tail -n 1 peak.txt
}
peak64=$(peak_kib v64.rm)
peak1g=$(peak_kib v1g.rm)

# list reads the trailer and the bundle at the end, whatever the video's size.
"$cli" mux -q -f -o small.rmvb v1.rm first.srt second.sub
: > list1m.times
: > list1g.times
for _ in $(seq "$list_runs"); do
    micros "$cli" list small.rmvb >> list1m.times
    micros "$cli" list out.rmvb >> list1g.times
done
list1m=$(median < list1m.times)
list1g=$(median < list1g.times)
list_ratio=$(awk -v a="$list1g" -v b="$list1m" 'BEGIN { printf "%.2f", a / b }')
fresh out.rmvb small.rmvb

# The full mux that an edit spares: the 1 GiB video with the files the edits add, each run
# into a new output with the disk settled.
mux_edit=("$cli" mux -q -f -o out.rmvb v1g.rm a.srt b.ssa)
: > muxedit.times
for _ in $(seq "$runs"); do
    fresh out.rmvb
    sleep 1
    micros "${mux_edit[@]}" >> muxedit.times
done
mux_edit_us=$(median < muxedit.times)
fresh out.rmvb

# The edits work on the videos themselves: add attaches a.srt and b.ssa, remove takes them
# off again, which gives back each video byte for byte (checked at the end). One round of
# each first, untimed, warms the caches and checks what they do.
sum64=$(sha256sum < v64.rm)
sum1g=$(sha256sum < v1g.rm)
for v in v64.rm v1g.rm; do
    size=$(stat -c %s "$v")
    "$cli" add -q "$v" a.srt b.ssa
    [ "$("$cli" list "$v")" = "$(printf 'a.srt\nb.ssa')" ] ||
        { echo "add did not attach a.srt and b.ssa to $v" >&2; exit 1; }
    "$cli" remove "$v" a.srt b.ssa
    [ "$(stat -c %s "$v")" -eq "$size" ] ||
        { echo "remove did not give back the length of $v" >&2; exit 1; }
done
# Every timed edit starts with everything written; the order of the two videos is swapped
# every round.
# The first add attaches to a plain video, which every reader must first search back
# through its last 64 MiB for a trailer-less chunk; the second replaces both entries of an
# attachment found from the trailer.
timed_edit() {
    sync
    micros "$cli" add -q "$1.rm" a.srt b.ssa >> "$1.add.times"
    sync
    micros "$cli" add -q "$1.rm" a.srt b.ssa >> "$1.replace.times"
    sync
    micros "$cli" remove "$1.rm" a.srt b.ssa >> "$1.remove.times"
}
: > v64.add.times
: > v64.replace.times
: > v64.remove.times
: > v1g.add.times
: > v1g.replace.times
: > v1g.remove.times
for round in $(seq "$edit_runs"); do
    if [ $((round % 2)) -eq 1 ]; then
        timed_edit v64; timed_edit v1g
    else
        timed_edit v1g; timed_edit v64
    fi
done
[ "$(sha256sum < v64.rm)" = "$sum64" ] && [ "$(sha256sum < v1g.rm)" = "$sum1g" ] ||
    { echo "add and remove did not give back the videos byte for byte" >&2; exit 1; }
add64=$(median < v64.add.times)
add1g=$(median < v1g.add.times)
replace1g=$(median < v1g.replace.times)
remove64=$(median < v64.remove.times)
remove1g=$(median < v1g.remove.times)
add_ratio=$(awk -v a="$add1g" -v b="$add64" 'BEGIN { printf "%.2f", a / b }')

# The batch: 8 episodes (links to the 64 MiB video), each with a subtitle of its name beside it.
mkdir season season.out
for i in $(seq 8); do
    ln v64.rm "season/ep0$i.rm"
    cp first.srt "season/ep0$i.srt"
done
# As scripts, for the timeout that micros runs them under.
cat > loop_season.sh << 'EOF_LOOP'
for v in season/ep0*.rm; do
    "$1" mux -qf -o "season.out/$(basename "${v%.rm}")_muxed.rmvb" "$v" "${v%.rm}.srt" || exit 1
done
sync
EOF_LOOP
cat > each_season.sh << 'EOF_EACH'
"$1" mux --each -qf -j "$2" -d season.out season/ep0*.rm && sync
EOF_EACH
bash each_season.sh "$cli" 1
: > season.loop.times
: > season.j1.times
: > season.j4.times
for round in $(seq "$runs"); do
    micros bash loop_season.sh "$cli" >> season.loop.times
    micros bash each_season.sh "$cli" 1 >> season.j1.times
    micros bash each_season.sh "$cli" 4 >> season.j4.times
done
season_loop=$(median < season.loop.times)
season_j1=$(median < season.j1.times)
season_j4=$(median < season.j4.times)
rm -rf season season.out loop_season.sh each_season.sh
per_second() { awk -v us="$1" 'BEGIN { printf "%.2f videos/s", 8 / (us / 1e6) }'; }
against_loop() { awk -v us="$1" -v l="$season_loop" 'BEGIN { printf "%.2f", us / l }'; }

verdict() { if [ "$1" = 1 ]; then echo met; else echo missed; fi; }
ratio_ok() { awk -v r="$1" 'BEGIN { print (r <= 0.85) ? 1 : 0 }'; }
# The same memory: within 1 MiB of each other.
memory_ok=$(awk -v a="$peak64" -v b="$peak1g" 'BEGIN { d = a - b; if (d < 0) d = -d; print (a < 16384 && b < 16384 && d <= 1024) ? 1 : 0 }')
# The same time: within a quarter of each other (both are mostly the program's start).
list_ok=$(awk -v r="$list_ratio" 'BEGIN { print (r >= 0.8 && r <= 1.25) ? 1 : 0 }')
# An edit against the mux: its share (4 digits) and the same as "1/N".
share() { awk -v e="$1" -v m="$mux_edit_us" 'BEGIN { printf "%.4f (1/%.0f)", e / m, m / e }'; }
share_ok() { awk -v e="$1" -v m="$mux_edit_us" 'BEGIN { print (e * 100 <= m) ? 1 : 0 }'; }
# The same time: within a quarter of each other, as for list.
add_ok=$(awk -v r="$add_ratio" 'BEGIN { print (r >= 0.8 && r <= 1.25) ? 1 : 0 }')
millis() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }

echo
echo "mux of a 1 GiB video with 2 subtitle files against cat + sync of the same bytes,"
echo "$runs alternating runs each, on $fs_type (target: ratio of the medians <= 0.85):"
echo "  new output:       mux median $(seconds "$new_mux"), cat + sync median $(seconds "$new_cat")"
echo "                    ratio $new_ratio (median of the pairs' ratios $new_pairs): $(verdict "$(ratio_ok "$new_ratio")")"
echo "  replacing output: mux median $(seconds "$old_mux"), cat + sync median $(seconds "$old_cat")"
echo "                    ratio $old_ratio (median of the pairs' ratios $old_pairs): $(verdict "$(ratio_ok "$old_ratio")")"
echo "peak memory of tarnwick-cli mux:"
echo "  64 MiB video              $peak64 KiB"
echo "  1 GiB video               $peak1g KiB; target < 16 MiB and the same for both: $(verdict "$memory_ok")"
echo "tarnwick-cli list, median of $list_runs runs:"
echo "  1 MiB video               $(millis "$list1m")"
echo "  1 GiB video               $(millis "$list1g"); ratio $list_ratio; target the same: $(verdict "$list_ok")"
echo "in-place edit of a 1 GiB video with 2 subtitle files ($edit_bytes bytes together), median of"
echo "$edit_runs runs each, against mux of that video with the same files, median of $runs runs"
echo "(target: edit/mux <= 1/100):"
echo "  mux                       $(seconds "$mux_edit_us")"
echo "  add                       $(millis "$add1g"); edit/mux $(share "$add1g"): $(verdict "$(share_ok "$add1g")")"
echo "  add, replacing both       $(millis "$replace1g"); edit/mux $(share "$replace1g"): $(verdict "$(share_ok "$replace1g")")"
echo "  remove                    $(millis "$remove1g"); edit/mux $(share "$remove1g"): $(verdict "$(share_ok "$remove1g")")"
echo "tarnwick-cli add (and remove) on a 64 MiB and a 1 GiB video, median of $edit_runs runs:"
echo "  64 MiB video              add $(millis "$add64"), remove $(millis "$remove64")"
echo "  1 GiB video               add $(millis "$add1g"), remove $(millis "$remove1g"); add ratio $add_ratio; target the same: $(verdict "$add_ok")"
echo "a season of 8 videos of 64 MiB with a subtitle each, median of $runs runs (flushed):"
echo "  loop of mux               $(seconds "$season_loop"), $(per_second "$season_loop")"
echo "  mux --each -j 1           $(seconds "$season_j1"), $(per_second "$season_j1"); against the loop $(against_loop "$season_j1")"
echo "  mux --each -j 4           $(seconds "$season_j4"), $(per_second "$season_j4"); against the loop $(against_loop "$season_j4")"

# Sharing blocks on XFS and btrfs, and the cold search: bench/sharing.sh, in a folder of its own.
echo
"$here/sharing.sh" "$bin"
