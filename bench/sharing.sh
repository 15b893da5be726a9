#!/bin/bash
# Measures where tarnwick-cli meets the file system's own speed (run by bench/run.sh, or alone):
#   - mux of a 1 GiB and a 4 GiB video with three subtitle files of 60 KB on XFS (reflink) and
#     on btrfs, each a loop image, against `cp --reflink=always` of the video, an append of
#     the same guard, chunk and trailer, and a flush; alternating runs, the ratio of the
#     medians and the pairs' ratios, median [min-max] (target <= 1.2 at both sizes). Mounting
#     needs root: as another user these runs are skipped, saying so;
#   - a cold `list` of a 1 GiB video whose walk of its chunks fails (100 bytes of junk after
#     its last chunk, so every reader searches back through the last 64 MiB) against a cold
#     `tail -c 64MiB` of it (target <= 1.5). Cold: the file's cached pages dropped before
#     each run (dd iflag=nocache, posix_fadvise(DONTNEED), as any user may).
# Usage: bench/sharing.sh BIN_FOLDER
# Works beside BIN_FOLDER (or in $BENCH_DIR), on a real disk; needs about 2 GiB free there and
# 12 GiB for the images, which are sparse and removed at the end. BENCH_RUNS (default 5) sets
# the runs of each side.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 1 ]; then
    echo "usage: $0 BIN_FOLDER" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
runs=${BENCH_RUNS:-5}
base=${BENCH_DIR:-$(dirname "$bin")}
[ -x "$bin/tarnwick-cli" ] || { echo "no tarnwick-cli in $bin" >&2; exit 2; }

work=$(mktemp -d "$base/bench-sharing.XXXXXX")
mounts=()
cleanup() {
    for m in "${mounts[@]}"; do umount "$m" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
cd "$work"
cp "$bin/tarnwick-cli" .
cli=$work/tarnwick-cli

be32() { printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"; }
# chunked SIZE < DATA: a video of SIZE bytes laid out in RealMedia chunks (the file header, then
# one data chunk reaching the end), its data from the 64 MiB of random bytes in `random64`.
chunked() {
    printf '.RMF'; be32 18; head -c 10 /dev/zero
    printf 'DATA'; be32 $(($1 - 18))
    # Exactly as much data as the chunk holds, so that no writer of a pipe is cut off.
    for _ in $(seq $((($1 >> 26) - 1))); do cat random64; done
    head -c $(((64 << 20) - 26)) random64
}
head -c $((64 << 20)) /dev/urandom > random64
# Three subtitle files of about 60 KB.
for n in 1 2 3; do
    for i in $(seq 1300); do
        printf '%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nLine %d of subtitle file %d\n\n' \
            "$i" $((i / 60 % 60)) $((i % 60)) $((i / 60 % 60)) $((i % 60)) "$i" "$n"
    done > "s$n.srt"
    truncate -s 60000 "s$n.srt"
done

. "$(dirname "$0")/timing.sh"
# ratios FILE_A FILE_B: the ratio of the medians, then the pairs' ratios as median [min-max].
ratios() {
    local a b
    a=$(median < "$1")
    b=$(median < "$2")
    paste "$1" "$2" | awk '{ printf "%.4f\n", $1 / $2 }' | sort -g > pairs.txt
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }'
    printf ' (pairs %s [%s-%s])' "$(median < pairs.txt | xargs printf %.2f)" "$(head -n 1 pairs.txt | xargs printf %.2f)" \
        "$(tail -n 1 pairs.txt | xargs printf %.2f)"
}
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "missed" }'; }

# share_bench NAME MKFS...: the mux against cp --reflink=always + append + flush on a loop image.
share_bench() {
    local name=$1 dir size video
    shift
    dir=$work/$name
    truncate -s 12G "$work/$name.img"
    "$@" "$work/$name.img" > /dev/null
    mkdir -p "$dir"
    mount -o loop "$work/$name.img" "$dir"
    mounts+=("$dir")
    for size in 1 4; do
        video=$dir/v${size}g.rm
        chunked $((size << 30)) > "$video"
        sync
        local mux=("$cli" mux -q -f -o "$dir/out.rmvb" "$video" s1.srt s2.srt s3.srt)
        "${mux[@]}"
        tail -c +$(((size << 30) + 1)) "$dir/out.rmvb" > "$dir/chunk.bin"
        local copy=(sh -c 'cp --reflink=always "$1" "$3" && cat "$2" >> "$3" && sync "$3"' copy "$video" "$dir/chunk.bin"
            "$dir/out2.rmvb")
        rm -f "$dir/out2.rmvb"
        "${copy[@]}"
        cmp -s "$dir/out.rmvb" "$dir/out2.rmvb" || { echo "mux on $name did not write the video, then its chunk" >&2; exit 1; }
        : > mux.times
        : > copy.times
        for round in $(seq "$runs"); do
            rm -f "$dir/out.rmvb" "$dir/out2.rmvb"
            sync
            if [ $((round % 2)) -eq 1 ]; then
                micros "${mux[@]}" >> mux.times; sync; micros "${copy[@]}" >> copy.times
            else
                micros "${copy[@]}" >> copy.times; sync; micros "${mux[@]}" >> mux.times
            fi
        done
        echo "  $name ${size} GiB: mux $(median < mux.times | awk '{ printf "%.3f s", $1 / 1e6 }')," \
            "cp --reflink + append + sync $(median < copy.times | awk '{ printf "%.3f s", $1 / 1e6 }');" \
            "ratio $(ratios mux.times copy.times): $(verdict "$(awk -v a="$(median < mux.times)" -v b="$(median < copy.times)" 'BEGIN { print a / b }')" 1.2)"
        rm -f "$video" "$dir/out.rmvb" "$dir/out2.rmvb"
    done
    umount "$dir"
    rm -f "$work/$name.img"
}

echo "mux against cp --reflink=always + append + sync, $runs alternating runs each (target <= 1.2):"
if [ "$(id -u)" -ne 0 ]; then
    echo "  XFS and btrfs skipped: mounting their loop images needs root"
else
    for fs in xfs:mkfs.xfs:-q:-f:-m:reflink=1 btrfs:mkfs.btrfs:-q:-f; do
        IFS=: read -r -a row <<< "$fs"
        if ! command -v "${row[1]}" > /dev/null; then
            echo "  ${row[0]} skipped: ${row[1]} is not installed"
            continue
        fi
        share_bench "${row[@]}"
    done
fi

# A cold list of a video whose walk fails, against a cold read of its last 64 MiB.
chunked $((1 << 30)) > junk.rm
head -c 100 /dev/urandom >> junk.rm
sync
drop() { dd if=junk.rm iflag=nocache count=0 status=none; }
# list finds no attachment there and says so (exit status 3).
list=(sh -c '"$1" list junk.rm > /dev/null 2>&1; [ $? -eq 3 ]' list "$cli")
tailing=(tail -c $((64 << 20)) junk.rm)
: > list.times
: > tail.times
cold_runs=$((runs * 2 + 1))
for round in $(seq "$cold_runs"); do
    if [ $((round % 2)) -eq 1 ]; then
        drop; micros "${tailing[@]}" >> tail.times
        drop; micros "${list[@]}" >> list.times
    else
        drop; micros "${list[@]}" >> list.times
        drop; micros "${tailing[@]}" >> tail.times
    fi
done
ratio=$(awk -v a="$(median < list.times)" -v b="$(median < tail.times)" 'BEGIN { print a / b }')
echo "cold list of a 1 GiB video whose walk fails against cold tail -c 64MiB, $cold_runs alternating runs"
echo "(target <= 1.5): list $(median < list.times | awk '{ printf "%.1f ms", $1 / 1e3 }'), tail" \
    "$(median < tail.times | awk '{ printf "%.1f ms", $1 / 1e3 }'); ratio $(ratios list.times tail.times): $(verdict "$ratio" 1.5)"
