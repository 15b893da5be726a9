#!/usr/bin/env bash
# Runs the same commands with the Linux tarnwick-cli and, under Wine, with tarnwick-cli.exe,
# on the same inputs (names with spaces, "é" and "中文"), and fails unless both leave the same
# files, byte for byte, and print the same. Usage: compare-windows.sh WINDOWS_BIN LINUX_BIN
set -euo pipefail
win_bin=$(cd "$1" && pwd)
linux_bin=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/inputs"
{ printf .RMF; head -c 4499996 /dev/urandom; } > "$work/inputs/clip été.rmvb"
printf '1\r\n00:00:01,000 --> 00:00:02,500\r\nÉté\r\n' > "$work/inputs/é 1.srt"
printf '[Script Info]\nTitle: 中文\n' > "$work/inputs/中文.ssa"
printf '{1}{25}new\n' > "$work/inputs/new.sub"

# The commands, each run in the side's folder; stdout, stderr and the exit status of each
# are kept as files so that they are compared too.
run_all() {
    local n=0
    cmd() {
        n=$((n + 1))
        local status=0
        "$@" > "out-$n.txt" 2> "err-$n.txt" || status=$?
        echo "$status" > "status-$n.txt"
    }
    cmd "$@" mux -o "out 中文.rmvb" "clip été.rmvb" "é 1.srt" "中文.ssa"
    cmd "$@" mux -q "clip été.rmvb" "中文.ssa"
    cp "out 中文.rmvb" "edited.rmvb"
    cmd "$@" add -q "edited.rmvb" "new.sub" "é 1.srt"
    cmd "$@" remove "edited.rmvb" "中文.ssa"
    cmd "$@" list -l "out 中文.rmvb"
    cmd "$@" list "edited.rmvb"
    mkdir "extracted"
    cmd "$@" extract -d "extracted" "out 中文.rmvb"
    cmd "$@" extract -d "extracted" "out 中文.rmvb" "é 1.srt"
    cmd "$@" list "clip été.rmvb"
    cp "clip été.rmvb" "stripped.rmvb"
    cmd "$@" add -q "stripped.rmvb" "new.sub"
    cmd "$@" remove --all "stripped.rmvb"
    cmd "$@" mux -q "clip été.rmvb" "missing.srt"
    # Muxing again over a link replaces the file it leads to and keeps the link (under Wine
    # a Unix link, which Windows programs see as a plain file).
    cp "clip été.rmvb" "linked.rmvb"
    ln -s "linked.rmvb" "link.rmvb"
    cmd "$@" mux -q -f -o "link.rmvb" "clip été.rmvb" "new.sub"
}

for side in linux windows; do
    cp -r "$work/inputs" "$work/$side"
done
(cd "$work/linux" && run_all "$linux_bin/tarnwick-cli")
(cd "$work/windows" && run_all wine "$win_bin/tarnwick-cli.exe")

for side in linux windows; do
    if [ ! -L "$work/$side/link.rmvb" ]; then
        echo "compare-windows: the $side build replaced the link link.rmvb instead of the file it leads to" >&2
        exit 1
    fi
done

# Messages name paths as each system writes them: "extracted\x.srt" on Windows. Those are
# compared with the separators made alike. The cause a message ends with, after the last
# '": ', is the system's own text on Windows ("File not found"), strerror's on Linux: where
# a line differs, it must match up to the cause. Everything else must match exactly.
for err in "$work/windows"/err-*.txt; do
    sed -i 's|\\|/|g' "$err"
done
program_part() {
    local line=$1
    case $line in
        *'": '*) printf '%s\n' "${line%\": *}\": ..." ;;
        *) printf '%s\n' "$line" ;;
    esac
}
for err in "$work/linux"/err-*.txt; do
    other="$work/windows/${err##*/}"
    cmp -s "$err" "$other" && continue
    mapfile -t linux_lines < "$err"
    mapfile -t windows_lines < "$other"
    same=$(( ${#linux_lines[@]} == ${#windows_lines[@]} ))
    for ((i = 0; same && i < ${#linux_lines[@]}; i++)); do
        [ "$(program_part "${linux_lines[i]}")" = "$(program_part "${windows_lines[i]}")" ] || same=0
    done
    if [ "$same" = 1 ]; then
        # Alike but for the system's words: both sides keep the Linux text.
        cp "$err" "$other"
    fi
done
if ! diff -r "$work/linux" "$work/windows"; then
    echo "compare-windows: tarnwick-cli.exe and the Linux tarnwick-cli differ (above)" >&2
    exit 1
fi
files=$(find "$work/linux" -type f | wc -l)
echo "compare-windows: tarnwick-cli.exe under Wine and the Linux build left the same $files files"
