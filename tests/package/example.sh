# The example program of examples/totals, built outside the tree from an
# installed run-time layer alone and run on its rows. Sourced after
# common.sh; CXX names the compiler (the build's own), PKG_CONFIG the
# pkg-config program.

# build_example_cmake PREFIX OUT: configures and builds a copy of the example
# with find_package from PREFIX; the program is OUT/build/totals.
build_example_cmake() {
    local prefix=$1 out=$2
    rm -rf "$out" && mkdir -p "$out"
    cp -r "$source/examples/totals" "$out/src"
    "${CMAKE:-cmake}" -S "$out/src" -B "$out/build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$out/configure.log" 2>&1 ||
        fail "configuring the example against $prefix: $(cat "$out/configure.log")"
    local found
    found=$(sed -n 's/^copyrecords-rtl_DIR:PATH=//p' "$out/build/CMakeCache.txt")
    [[ $found == "$prefix"/* ]] || fail "find_package took copyrecords-rtl from $found, not from $prefix"
    "${CMAKE:-cmake}" --build "$out/build" >"$out/build.log" 2>&1 ||
        fail "building the example: $(cat "$out/build.log")"
}

# build_example_pkgconfig PCDIR OUT: compiles and links a copy of the example
# with the flags of PCDIR/copyrecords-rtl.pc alone; the program is
# OUT/totals.
build_example_pkgconfig() {
    local pcdir=$1 out=$2
    rm -rf "$out" && mkdir -p "$out"
    cp -r "$source/examples/totals" "$out/src"
    local cflags libs
    cflags=$(PKG_CONFIG_PATH=$pcdir "${PKG_CONFIG:-pkg-config}" --cflags copyrecords-rtl) ||
        fail "pkg-config finds no copyrecords-rtl in $pcdir"
    libs=$(PKG_CONFIG_PATH=$pcdir "${PKG_CONFIG:-pkg-config}" --libs copyrecords-rtl)
    # shellcheck disable=SC2086 # the flags are words
    (cd "$out" && "${CXX:-c++}" -std=c++20 -g -O0 $cflags -c src/totals.cpp -o totals.o &&
        "${CXX:-c++}" -o totals totals.o $libs) >"$out/build.log" 2>&1 ||
        fail "building the example with pkg-config: $(cat "$out/build.log")"
}

# The rows: start.txt ("-" for none), numbers.txt, the exit code, standard
# output before the report (which a row ending with 217 must add), and
# totals.txt. Text in printf's %b escapes.
example_rows=(
    - '5\r\n-2\r\n10\r\n' 0 'start.txt: File not found\r\n'
    '       5           5\r\n      -2           3\r\n      10          13\r\n'
    '100\n' '5\r\n-2\r\n10\r\n' 0 ''
    '       5         105\r\n      -2         103\r\n      10         113\r\n'
    'many\n' '7\n' 0 'start.txt: Invalid input\r\n' '       7           7\r\n'
    '2147483647' '1' 0 '' '       1 -2147483648\r\n'
    - '5\r\nfive\r\n' 217 'start.txt: File not found\r\n' ''
)

# run_example_rows PROGRAM: every row in a directory of its own. A failed
# run's report must name the statement that read the bad number, by the
# line that statement stands on in the example's source.
run_example_rows() {
    local program=$1
    local line
    line=$(grep -n 'ReadInteger(Numbers, X); IOCheck();' "$source/examples/totals/totals.cpp" | cut -d: -f1)
    [ -n "$line" ] || fail "no ReadInteger(Numbers, X) in the example's source"
    local i
    for ((i = 0; i < ${#example_rows[@]}; i += 5)); do
        local start=${example_rows[i]} numbers=${example_rows[i + 1]} code=${example_rows[i + 2]}
        local out=${example_rows[i + 3]} totals=${example_rows[i + 4]}
        local dir=$scratch/row$i
        rm -rf "$dir" && mkdir "$dir"
        [ "$start" = - ] || printf %b "$start" >"$dir/start.txt"
        printf %b "$numbers" >"$dir/numbers.txt"
        local status=0
        (cd "$dir" && "$program" >"$dir/stdout" 2>"$dir/stderr") || status=$?
        local row="row $((i / 5 + 1)) of $program"
        [ "$status" -eq "$code" ] || fail "$row ended with $status, not $code: $(cat -A "$dir/stdout")"
        [ ! -s "$dir/stderr" ] || fail "$row wrote to standard error: $(cat "$dir/stderr")"
        printf %b "$out" >"$dir/stdout.expected"
        if [ "$code" -eq 217 ]; then
            printf '%s\r\n' 'An unhandled exception occurred at $ADDRESS :' 'EInOutError : Invalid input' \
                "  \$ADDRESS  main,  line $line of totals.cpp" '' >>"$dir/stdout.expected"
            [ "$(grep -o '\$[0-9A-F]\{8\}' "$dir/stdout" | sort -u | wc -l)" -eq 1 ] ||
                fail "$row: the report's two addresses differ: $(cat -A "$dir/stdout")"
        fi
        sed 's/\$[0-9A-F]\{8\}/$ADDRESS/g' "$dir/stdout" >"$dir/stdout.masked"
        cmp -s "$dir/stdout.expected" "$dir/stdout.masked" ||
            fail "$row: standard output $(cat -A "$dir/stdout"), not $(cat -A "$dir/stdout.expected")"
        printf %b "$totals" >"$dir/totals.expected"
        cmp -s "$dir/totals.expected" "$dir/totals.txt" ||
            fail "$row: totals.txt $(cat -A "$dir/totals.txt"), not $(cat -A "$dir/totals.expected")"
    done
}
