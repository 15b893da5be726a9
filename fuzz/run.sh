#!/usr/bin/env bash
# Runs each fuzz target for SECONDS seconds from its seed corpus.
# Usage: fuzz/run.sh BIN_FOLDER SECONDS
# New inputs go to a throw-away corpus; an input that breaks a target is kept in
# BIN_FOLDER/../fuzz-findings/ and belongs, once fixed, in fuzz/regressions/<target>/.
set -uo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 BIN_FOLDER SECONDS" >&2
    exit 2
fi
bin=$(cd "$1" && pwd) || exit 2
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
findings=$(dirname "$bin")/fuzz-findings
mkdir -p "$findings"

# Every scratch file of the targets lives below one private folder, removed at the end;
# in memory when possible, since each input is written and read back several times.
base=${TMPDIR:-/tmp}
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then base=/dev/shm; fi
scratch=$(mktemp -d "$base/tarnwick-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in fuzz_bundle fuzz_load fuzz_edit; do
    mkdir -p "$scratch/$target/corpus" "$scratch/$target/tmp"
    echo "== $target: $seconds s"
    TMPDIR="$scratch/$target/tmp" "$bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" "$scratch/$target/corpus" "$here/corpus/$target" \
        2> "$scratch/$target/log"
    status=$?
    grep -E 'DONE|^stat::number_of_executed_units' "$scratch/$target/log"
    if [ $status -ne 0 ]; then
        tail -n 60 "$scratch/$target/log"
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $findings)" >&2
    exit 1
fi
echo "fuzzing found no fault"
