#!/usr/bin/env bash
# Soak: copies a multi-gigabyte input that a generator streams into a named
# pipe (subor1.txt), checks subor2.txt byte for byte against the output
# regenerated from the same seed, and compares the program's peak memory
# with its peak on a one-kilobyte input. A benchmark, not part of CI.
#
#   scripts/soak.sh [MIB] [SEED]        MIB of input (default 4096), SEED (default 1)
#
# Environment: COPYRECORDS (the program; default build/copyrecords of the
# default preset), SOAK_DIR (where the scratch directory goes; default /tmp).
# The program and the stream tool are built through CMake's default preset.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD

mib=${1:-4096}
seed=${2:-1}
bytes=$((mib * 1024 * 1024))
program=${COPYRECORDS:-$root/build/copyrecords}

cmake --preset default >/dev/null
cmake --build --preset default --target copyrecords soak_stream >/dev/null
stream=$root/build/scripts/soak_stream
[ -x /usr/bin/time ] || { echo "soak: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${SOAK_DIR:-/tmp}/copyrecords-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The output is about as large as the input; leave room besides it.
need_kib=$((bytes / 1024 + 1024 * 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
    echo "soak: $((free_kib / 1024)) MiB free in $work, $((need_kib / 1024)) MiB needed" >&2
    exit 1
fi

# One run: generator into the pipe, the program under /usr/bin/time, checker.
# Prints "max_rss_kib elapsed_s checker-line".
run() {
    local dir=$1 size=$2
    rm -rf "$dir"
    mkdir -p "$dir"
    mkfifo "$dir/subor1.txt"
    "$stream" generate "$seed" "$size" >"$dir/subor1.txt" &
    local gen=$!
    local status=0
    (cd "$dir" && /usr/bin/time -v -o "$dir/time.txt" "$program" >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
    if [ "$status" -ne 0 ]; then
        # A program that never opened the pipe leaves the generator waiting.
        kill "$gen" 2>/dev/null || true
        wait "$gen" || true
    else
        wait "$gen"
    fi
    if [ "$status" -ne 0 ] || [ -s "$dir/stdout.txt" ] || [ -s "$dir/stderr.txt" ]; then
        echo "soak: the program ended with $status" >&2
        cat "$dir/stdout.txt" "$dir/stderr.txt" >&2
        exit 1
    fi
    local checked
    checked=$("$stream" check "$seed" "$size" <"$dir/subor2.txt") || {
        echo "soak: subor2.txt is not the expected output" >&2
        exit 1
    }
    local rss elapsed
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
    elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$dir/time.txt")
    echo "$rss $elapsed $checked"
    rm -f "$dir/subor2.txt"
}

# The peak of a small run varies by a few pages from run to run (what the
# loader and libc touch), so the baseline is the highest of five, and the
# big run may exceed it by at most that noise.
noise_kib=16
small_rss=0
for i in 1 2 3 4 5; do
    small=$(run "$work/small" 1024)
    read -r rss small_time small_check <<<"$small"
    [ "$rss" -gt "$small_rss" ] && small_rss=$rss
done
echo "1 KiB input: peak RSS $small_rss KiB (highest of 5 runs), $small_time; $small_check"
big=$(run "$work/big" "$bytes")
read -r big_rss big_time big_check <<<"$big"
echo "$mib MiB input: peak RSS $big_rss KiB, $big_time; $big_check"

if [ "$big_rss" -gt $((small_rss + noise_kib)) ]; then
    echo "soak: peak memory grew with the input ($small_rss KiB -> $big_rss KiB)" >&2
    exit 1
fi
echo "soak: output exact; peak memory within $noise_kib KiB of the 1 KiB run's"
