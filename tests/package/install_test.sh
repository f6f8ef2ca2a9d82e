#!/usr/bin/env bash
# cmake --install of the program's component into a scratch prefix: the
# files where GNUInstallDirs puts them, the program exactly as built, and that
# program run on the example.
#   install_test.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/common.sh"
build=$1 source=$2

prefix=$scratch/prefix
"${CMAKE:-cmake}" --install "$build" --component program --prefix "$prefix" >"$scratch/install.log" ||
    fail "cmake --install: $(cat "$scratch/install.log")"

(cd "$prefix" && find . -type f | sort) >"$scratch/files"
printf '%s\n' ./bin/copyrecords ./share/doc/copyrecords/LICENSE \
    ./share/doc/copyrecords/README.md ./share/man/man1/copyrecords.1 >"$scratch/files.expected"
diff "$scratch/files.expected" "$scratch/files" || fail "installed files differ"
[ -x "$prefix/bin/copyrecords" ] || fail "the installed program is not executable"
cmp "$build/copyrecords" "$prefix/bin/copyrecords" || fail "the installed program is not the one built"
cmp "$source/README.md" "$prefix/share/doc/copyrecords/README.md" || fail "README.md changed"
cmp "$source/LICENSE" "$prefix/share/doc/copyrecords/LICENSE" || fail "LICENSE changed"

expect_static_with_lines "$prefix/bin/copyrecords"
run_example "$source" "$prefix/bin/copyrecords"
run_missing "$prefix/bin/copyrecords"
echo "installed into $prefix: files, program and example as expected"
