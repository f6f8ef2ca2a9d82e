#!/usr/bin/env bash
# Backtrace-line lookups in large programs built by someone else: googletest
# and googlemock from Debian's sources (/usr/src/googletest), built by g++
# with -g, each looked up at about 100 function addresses spread over the
# program, as a backtrace line makes it (open, find the sections, look up,
# close). Prints the time per lookup and checks every line with addr2line;
# then the time per operation of the fastest pass over its line programs.
#
#   bench/lookup.sh [BUILD_DIR]        (default: build-bench in the repository)
#
# LOOKUP_ROUNDS   rounds over the addresses (default 5)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-bench}")"
work="$build/lookup-work"
rounds="${LOOKUP_ROUNDS:-5}"
gt=/usr/src/googletest/googletest
gm=/usr/src/googletest/googlemock

echo "Building lookup_bench in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOPYRECORDS_TESTS=OFF \
    -DCOPYRECORDS_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target lookup_bench linefloor >/dev/null

mkdir -p "$work"
cd "$work"
objects=(
    "$gt/src/gtest-all.cc gtest-all.o" "$gt/src/gtest_main.cc gtest_main.o"
    "$gm/src/gmock-all.cc gmock-all.o" "$gm/src/gmock_main.cc gmock_main.o"
    "$gt/samples/sample1.cc sample1.o" "$gt/samples/sample1_unittest.cc sample1_unittest.o"
    "$gt/test/gtest_unittest.cc gtest_unittest.o"
    "$gm/test/gmock-matchers-containers_test.cc containers.o"
    "$gm/test/gmock-matchers-comparisons_test.cc comparisons.o"
    "$gm/test/gmock-actions_test.cc actions.o"
)
echo "Building googletest with -g in $work (once) ..." >&2
for o in "${objects[@]}"; do
    set -- $o
    [ -f "$2" ] || echo "$1 $2"
done | xargs -r -P 8 -n 2 sh -c \
    "g++ -g -std=c++17 -I$gt/include -I$gt -I$gm/include -I$gm -c \"\$0\" -o \"\$1\""
[ -f sample1_test ] || g++ -o sample1_test sample1.o sample1_unittest.o gtest-all.o gtest_main.o
[ -f gtest_unittest ] || g++ -o gtest_unittest gtest_unittest.o gtest-all.o gtest_main.o
[ -f gmock_tests ] ||
    g++ -o gmock_tests containers.o comparisons.o actions.o gmock-all.o gtest-all.o gmock_main.o

for exe in sample1_test gtest_unittest gmock_tests; do
    info=$((16#$(readelf -S -W "$exe" | grep -w '\.debug_info' | sed 's/^.*\] *//' | awk '{ print $5 }')))
    # A return address 4 bytes into every n-th function, for about 100.
    nm --defined-only "$exe" | awk '$2 ~ /^[tTW]$/ { print $1 }' | sort -u >"$exe.functions"
    step=$(($(wc -l <"$exe.functions") / 100))
    awk -v s="$step" 'NR % s == 0' "$exe.functions" |
        while read -r a; do printf '%x\n' $((0x$a + 4)); done >"$exe.addresses"
    echo "== $exe: .debug_info ${info:-?} bytes, $(wc -l <"$exe.addresses") addresses"
    "$build/bench/lookup_bench" "$exe" "$exe.addresses" "$rounds" >"$exe.answers"
    # addr2line looks up the call itself, one byte before the return address.
    while read -r a; do printf '%x\n' $((0x$a - 1)); done <"$exe.addresses" >"$exe.calls"
    addr2line -e "$exe" $(cat "$exe.calls") | sed 's/ (discriminator.*//; s/.*://' >"$exe.theirs"
    differ=$(cut -f3 "$exe.answers" | paste - "$exe.theirs" | awk '$1 != $2' | wc -l)
    echo "lines differing from addr2line: $differ"
    # The speed of the chain of operation lengths in its line programs.
    set -- $(readelf -S -W "$exe" | grep -w '\.debug_line' | sed 's/^.*\] *//' | awk '{ print $4, $5 }')
    echo "line-program floor: $("$build/bench/linefloor" "$exe" "$1" "$2")"
done
