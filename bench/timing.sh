# Timing helpers of the bench scripts, sourced by run.sh and sharing.sh.

# Wall time of a command in microseconds, on stdout; the command's own output is dropped. A
# command that hangs is ended after 15 minutes and fails the bench.
micros() {
    local start end
    start=$(date +%s%N)
    timeout 900 "$@" > /dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# The median of the numbers on standard input, one a line (decimals too).
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
