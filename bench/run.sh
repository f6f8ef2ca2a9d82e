#!/usr/bin/env bash
# Builds copyrecords and the benchmarks in Release, measures the record copy
# on generated inputs and prints one table, then the micro-benchmarks.
#
#   bench/run.sh [BUILD_DIR]          (default: build-bench in the repository)
#
# BENCH_RUNS            paired runs per input (default 21; 5 for the large one)
# BENCH_BIG_RECORDS     records of the large input (default 20000000, ~240 MB)
# BENCH_KEEP=1          keep the large input and its outputs afterwards
#
# Needs cmake, g++, Google Benchmark, valgrind, strace and /usr/bin/time; as
# root it installs the ones that are missing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-bench}")"
work="$build/bench-work"
runs="${BENCH_RUNS:-21}"
big="${BENCH_BIG_RECORDS:-20000000}"

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in cmake g++ make libbenchmark-dev valgrind strace time; do
    have "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "bench/run.sh: missing packages: ${need[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q "${need[@]}" >/dev/null
fi

jobs=$(($(nproc) < 8 ? $(nproc) : 8))
echo "Building in $build ..." >&2
# The default preset's flags, in build directories of their own.
(cd "$root" && cmake --preset default -B "$build" -DCOPYRECORDS_TESTS=OFF -DCOPYRECORDS_BENCH=ON) \
    >/dev/null
cmake --build "$build" -j"$jobs" --target copyrecords geninput copyfloor fromchars_peer stdio_peer \
    pairtime conversions_bench textrec_bench >/dev/null

# The program as built and two variants: linked dynamically, and without
# -fnon-call-exceptions, to show what the crash path's build options cost.
for variant in "dynamic|-DCOPYRECORDS_STATIC=OFF" "plain|-DCOPYRECORDS_NON_CALL_EXCEPTIONS=OFF"; do
    IFS="|" read -r vname vopt <<<"$variant"
    (cd "$root" && cmake --preset default -B "$build/variant-$vname" -DCOPYRECORDS_TESTS=OFF \
        -DCOPYRECORDS_BENCH=OFF "$vopt") >/dev/null
    cmake --build "$build/variant-$vname" -j"$jobs" --target copyrecords >/dev/null
done

prog="$build/copyrecords"
# memcheck sees the heap of a dynamically linked program only: the static
# one's malloc is its own.
heap_prog="$build/variant-dynamic/copyrecords"
tools="$build/bench"
summary_label="Pocet zaznamov: "

# name, generator kind, records
inputs=(
    "empty|int32|0"
    "1 KB|int32|90"
    "11 MB random int32 CR LF|int32|1000000"
    "small numbers LF|small|1000000"
    "mixed number forms|mix|1000000"
    "large random int32 CR LF|int32|$big"
)

# A peer's instructions per record, less its own run on the empty input.
peer_per_record() {
    local peer="$1" dir="$2" records="$3" total empty_total
    total=$(cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tools/$peer" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    empty_total=$(cd "$work/empty" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tools/$peer" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    awk -v t="$total" -v s="$empty_total" -v r="$records" 'BEGIN { printf "%.0f", (t - s) / r }'
}

ceil256() { echo $((($1 + 255) / 256)); }

# The count of one system call in strace -c output.
calls() { awk -v name="$2" '$NF == name { print $4 }' "$1"; }

row() {
    local name="$1" kind="$2" count="$3" large="$4"
    local dir="$work/$kind-$count"
    mkdir -p "$dir"
    echo "  $name: generating" >&2
    "$tools/geninput" "$kind" "$count" "$dir/subor1.txt"
    local bytes
    bytes=$(stat -c %s "$dir/subor1.txt")

    echo "  $name: paired timing" >&2
    local n=$runs
    [ "$large" = 1 ] && n=5
    # The peers read plain decimal numbers only: not the mixed forms.
    local peers=()
    [ "$kind" = mix ] || peers=(-- "$tools/fromchars_peer" -- "$tools/stdio_peer")
    local t
    t=$("$tools/pairtime" "$n" "$dir" "$prog" -- "$tools/copyfloor" 256 "${peers[@]}")
    read -r wall _ user sys floor _ floor_user floor_sys ratio pmed pq1 pq3 pmin pmax <<<"$(sed -n 1p <<<"$t")"
    local fc="-" st="-" fc_ratio="-" st_ratio="-" fc_pairs="- | -" st_pairs="- | -"
    if [ ${#peers[@]} -gt 0 ]; then
        local q1 q3
        read -r _ _ _ _ fc _ _ _ _ fc_ratio q1 q3 _ _ <<<"$(sed -n 2p <<<"$t")"
        fc_pairs="$fc_ratio | $q1 - $q3"
        read -r _ _ _ _ st _ _ _ _ st_ratio q1 q3 _ _ <<<"$(sed -n 3p <<<"$t")"
        st_pairs="$st_ratio | $q1 - $q3"
    fi
    echo "| $name | $pmed | $pq1 - $pq3 | $pmin - $pmax | $fc_pairs | $st_pairs | $n |" >>"$work/ratios.md"

    local records out_bytes summary
    summary=$(tail -c 64 "$dir/subor2.txt" | tr -d '\r' | sed -n "s/^$summary_label//p")
    records=$summary
    out_bytes=$(stat -c %s "$dir/subor2.txt")
    local summary_bytes=$((${#summary_label} + ${#summary} + 2))
    local record_bytes=$((out_bytes - summary_bytes))
    if [ "$kind" = int32 ] &&
        ! cmp -s "$dir/subor2.txt" <(cat "$dir/subor1.txt" && printf '%s%s\r\n' "$summary_label" "$records"); then
        echo "bench/run.sh: $name: subor2.txt is not the copy of subor1.txt" >&2
        exit 1
    fi

    if [ ${#peers[@]} -gt 0 ]; then
        for peer in fromchars_peer stdio_peer; do
            (cd "$dir" && "$tools/$peer") &&
                cmp -s "$dir/peer.txt" "$dir/subor2.txt" || {
                echo "bench/run.sh: $name: $peer's output is not copyrecords'" >&2
                exit 1
            }
        done
    fi

    local ir="-" allocs="-" fc_ir="-" st_ir="-"
    if [ "$records" = 0 ]; then
        ir="($startup in all)"
    fi
    if [ "$large" = 0 ]; then
        echo "  $name: instructions" >&2
        local total
        total=$(cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$prog" 2>&1 |
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
        [ "$records" = 0 ] ||
            ir=$(awk -v t="$total" -v s="$startup" -v r="$records" 'BEGIN { printf "%.0f", (t - s) / r }')
        if [ ${#peers[@]} -gt 0 ] && [ "$records" != 0 ]; then
            fc_ir=$(peer_per_record fromchars_peer "$dir" "$records")
            st_ir=$(peer_per_record stdio_peer "$dir" "$records")
        fi
        echo "  $name: heap" >&2
        allocs=$(cd "$dir" && valgrind --tool=memcheck "$heap_prog" 2>&1 |
            sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' | tr -d ,)
    fi

    echo "  $name: system calls" >&2
    (cd "$dir" && strace -f -c -o "$dir/strace.txt" -P subor1.txt -P subor2.txt "$prog" 2>/dev/null)
    local reads writes
    reads=$(calls "$dir/strace.txt" read)
    writes=$(calls "$dir/strace.txt" write)
    local want_reads=$(($(ceil256 "$bytes") + 1))
    local want_writes=$(($(ceil256 "$record_bytes") + 1))

    echo "  $name: peak memory" >&2
    local rss
    rss=$(cd "$dir" && /usr/bin/time -f %M "$prog" 2>&1 >/dev/null | tail -1)

    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s / %s | %s | %s / %s | %s (%s) | %s (%s) | %s | %s |\n' \
        "$name" "$bytes" "$records" "$wall" "$floor" "$fc" "$st" "$ratio" "$user" "$floor_user" "$sys" "$floor_sys" "$ir" \
        "$fc_ir" "$st_ir" "$reads" "$want_reads" "$writes" "$want_writes" "$allocs" "$rss" >>"$work/table.md"

    if [ "$large" = 1 ] && [ "${BENCH_KEEP:-0}" != 1 ]; then
        rm -f "$dir"/subor1.txt "$dir"/subor2.txt "$dir"/floor.txt "$dir"/peer.txt
    fi
}

rm -rf "$work"
mkdir -p "$work"
{
    echo "| input | bytes | records | copyrecords s | floor s | from_chars peer s | stdio peer s | ratio of medians (floor) | user s (copyrecords / floor) | sys s (copyrecords / floor) | instr/record | peers' instr/record (from_chars / stdio) | reads (expected) | writes (expected) | heap allocs | peak RSS KB |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
} >"$work/table.md"
{
    echo "| input | over the floor, median | quartiles | range | over from_chars, median | quartiles | over stdio, median | quartiles | pairs |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
} >"$work/ratios.md"
# Start-up and shutdown alone, on an empty input: taken off the count per
# record.
empty="$work/empty"
mkdir -p "$empty"
: >"$empty/subor1.txt"
startup=$(cd "$empty" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$prog" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p')

echo "Measuring (the large input takes a few minutes) ..." >&2
for entry in "${inputs[@]}"; do
    IFS="|" read -r name kind count <<<"$entry"
    large=0
    [ "$count" = "$big" ] && [ "$count" -gt 1000000 ] && large=1
    row "$name" "$kind" "$count" "$large"
done

# What the crash path's build options cost the record copy: instructions per
# record on the 11 MB input for the program as built (static, trapping
# instructions as throw points), linked dynamically, and without
# -fnon-call-exceptions.
per_record() {
    local p="$1" total empty_total
    total=$(cd "$work/int32-1000000" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$p" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    empty_total=$(cd "$empty" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$p" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    awk -v t="$total" -v s="$empty_total" 'BEGIN { printf "%.1f %d", (t - s) / 1000000, s }'
}
read -r options_now options_now_start <<<"$(per_record "$prog")"
read -r options_dynamic options_dynamic_start <<<"$(per_record "$build/variant-dynamic/copyrecords")"
read -r options_plain options_plain_start <<<"$(per_record "$build/variant-plain/copyrecords")"

# For reference: the copy loop with 64 KiB blocks.
wide=$("$tools/pairtime" "$runs" "$work/int32-1000000" "$tools/copyfloor" 65536 -- \
    "$tools/copyfloor" 256)
read -r wide_wall _ _ _ floor_wall _ _ _ _ <<<"$wide"

echo
echo "Record copy: copyrecords against the 256-byte read/write copy loop (floor), median"
echo "wall, user and system times of a paired run; instructions by"
echo "callgrind over the whole run less start-up and shutdown; system calls on subor1.txt"
echo "and subor2.txt (strace -c), expected: one read per 256 input bytes and the one that"
echo "finds the end, one write per 256-byte block and per Close."
echo
cat "$work/table.md"
echo
echo "Paired wall ratios, copyrecords over the floor and over the two peers, run by run"
echo "(each run of copyrecords over the other's run in the same turn; all four by turns in"
echo "one run):"
echo
cat "$work/ratios.md"
echo
echo "Start-up and shutdown on an empty input: $startup instructions (taken off above)."
echo "The copy loop on the 11 MB input: $floor_wall s with 256-byte blocks, $wide_wall s with 64 KiB blocks."
echo
echo "Build options, instructions per record on the 11 MB input (start-up and shutdown):"
echo "  as built (static, -fnon-call-exceptions): $options_now ($options_now_start)"
echo "  linked dynamically:                       $options_dynamic ($options_dynamic_start)"
echo "  without -fnon-call-exceptions:            $options_plain ($options_plain_start)"
echo
echo "Micro-benchmarks (medians of 5 repetitions):"
for b in conversions_bench textrec_bench; do
    "$tools/$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.2 2>/dev/null | grep -E '_median|^Benchmark|^---' | sed 's/_median//'
done
