# Shared by the package tests: a scratch directory, the shipped example run
# through an installed program, and the report of a run without input.

set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/copyrecords-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The example's records, written out by hand from examples/subor1.txt.
expected_example() {
    printf '1\r\n2\r\n-17\r\n5\r\n31\r\n7\r\n2147483647\r\nPocet zaznamov: 7\r\n'
}

# run_example SOURCE_DIR COMMAND...: the example in a directory of its own;
# the program must succeed silently and write exactly the expected records.
run_example() {
    local source=$1
    shift
    local dir=$scratch/example
    rm -rf "$dir" && mkdir "$dir"
    cp "$source/examples/subor1.txt" "$dir/"
    local status=0
    (cd "$dir" && "$@" >"$scratch/example.out" 2>"$scratch/example.err") || status=$?
    [ "$status" -eq 0 ] || fail "$* ended with $status on the example"
    [ ! -s "$scratch/example.out" ] || fail "$* printed on success: $(cat "$scratch/example.out")"
    [ ! -s "$scratch/example.err" ] || fail "$* wrote to standard error: $(cat "$scratch/example.err")"
    expected_example >"$scratch/example.expected"
    cmp "$scratch/example.expected" "$dir/subor2.txt" || fail "subor2.txt of the example differs"
}

# run_missing COMMAND...: no subor1.txt; the report must name the failing
# Reset by the program's own line table, which a stripped program has lost.
run_missing() {
    local dir=$scratch/missing
    rm -rf "$dir" && mkdir "$dir"
    local status=0
    (cd "$dir" && "$@" >"$scratch/missing.out" 2>"$scratch/missing.err") || status=$?
    [ "$status" -eq 217 ] || fail "$* ended with $status without input, not 217"
    [ ! -s "$scratch/missing.err" ] || fail "$* wrote to standard error: $(cat "$scratch/missing.err")"
    # The address, which changes with every build, is the same on both lines.
    sed 's/\$[0-9A-F]\{8\}/$ADDRESS/g' "$scratch/missing.out" >"$scratch/missing.masked"
    printf '%s\r\n' 'An unhandled exception occurred at $ADDRESS :' \
        'EInOutError : File not found' '  $ADDRESS  main,  line 21 of copyrecords.cpp' '' \
        >"$scratch/missing.expected"
    cmp "$scratch/missing.expected" "$scratch/missing.masked" ||
        fail "unexpected report without input: $(cat -A "$scratch/missing.out")"
    [ "$(grep -o '\$[0-9A-F]\{8\}' "$scratch/missing.out" | sort -u | wc -l)" -eq 1 ] ||
        fail "the report's two addresses differ: $(cat -A "$scratch/missing.out")"
    [ ! -e "$dir/subor2.txt" ] || fail "subor2.txt created although subor1.txt is missing"
}

# A Linux program with its line table, never stripped, and linked
# statically unless the build says otherwise (COPYRECORDS_STATIC, off for
# the sanitizers): no dynamic section, so no shared library to find at run
# time.
expect_static_with_lines() {
    local program=$1
    # Output to files first: grep -q stops reading early, which pipefail would
    # count as the writer's failure.
    if [ "${COPYRECORDS_STATIC:-ON}" = ON ]; then
        readelf -d "$program" >"$scratch/dynamic" 2>&1 || true
        grep -q "There is no dynamic section" "$scratch/dynamic" ||
            fail "$program has a dynamic section: $(grep NEEDED "$scratch/dynamic" | paste -sd' ')"
    fi
    readelf -S "$program" >"$scratch/sections"
    grep -q '\.debug_line' "$scratch/sections" || fail "$program has no line table"
    file -b "$program" >"$scratch/file"
    grep -q 'not stripped' "$scratch/file" || fail "$program is stripped: $(cat "$scratch/file")"
}
