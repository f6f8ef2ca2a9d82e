#!/usr/bin/env bash
# The instructions of cold lookups (callgrind, counting only inside the
# open, the lookup and the close, so the bench's own start-up is left out):
# one return address (4 bytes into the 50th of about 100 functions spread
# over the program) and the mean over all of them, each looked up once as a
# backtrace line makes it.
#
#   bench/lookup_cold.sh LOOKUP_BENCH PROGRAM
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 LOOKUP_BENCH PROGRAM" >&2; exit 2; }
bench=$(realpath "$1") exe=$(realpath "$2") work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm --defined-only "$exe" | awk '$2 ~ /^[tTW]$/ { print $1 }' | sort -u >"$work/functions"
step=$(($(wc -l <"$work/functions") / 100))
awk -v s="$step" 'NR % s == 0' "$work/functions" |
    while read -r a; do printf '%x\n' $((0x$a + 4)); done >"$work/many"
sed -n 50p "$work/many" >"$work/one"
count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect='rtl::OpenExeFile*' \
        --toggle-collect='rtl::LookupExeTable*' --toggle-collect='rtl::CloseExeFile*' \
        "$bench" "$exe" "$1" 0 >/dev/null 2>"$work/log"
    grep -o 'Collected : [0-9]*' "$work/log" | awk '{ print $3 }'
}
one=$(count "$work/one") many=$(count "$work/many") n=$(wc -l <"$work/many")
awk -v a="$(cat "$work/one")" -v o="$one" -v m="$many" -v n="$n" \
    'BEGIN { printf "one address (%s): %.2f M; per lookup over %d: %.2f M\n", a, o / 1e6, n, m / n / 1e6 }'
