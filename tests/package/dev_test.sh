#!/usr/bin/env bash
# The run-time layer for programs of one's own, as cmake --install leaves it
# in a scratch prefix: the files of the dev component, every public header
# compiling alone, and the example built outside the tree once with
# find_package and once with pkg-config, with the flags of the tree's own
# program, and run.
#   dev_test.sh BUILD_DIR SOURCE_DIR LIBDIR HEADER...
# LIBDIR is where the component puts its libraries, relative to the prefix.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/example.sh"
build=$1 source=$2 libdir=$3
shift 3
headers=("$@")

# The dev component alone: exactly the layer's files.
dev=$scratch/dev
"${CMAKE:-cmake}" --install "$build" --component dev --prefix "$dev" >"$scratch/install.log" ||
    fail "cmake --install --component dev: $(cat "$scratch/install.log")"
{
    printf './include/copyrecords/%s\n' "${headers[@]}"
    printf "./$libdir/%s\n" cmake/copyrecords-rtl/copyrecords-rtl-config-version.cmake \
        cmake/copyrecords-rtl/copyrecords-rtl-config.cmake copyrecords-rtl/librtl_base.a \
        copyrecords-rtl/librtl_driver.a copyrecords-rtl/librtl_errors.a \
        copyrecords-rtl/librtl_textfile.a copyrecords-rtl/process_entry.o pkgconfig/copyrecords-rtl.pc
    echo ./share/doc/copyrecords-dev/LICENSE
} | sort >"$scratch/dev.expected"
(cd "$dev" && find . -type f | sort) >"$scratch/dev.files"
diff "$scratch/dev.expected" "$scratch/dev.files" || fail "files of the dev component differ"

# Everything, as the README installs it: the program's files and the layer's.
prefix=$scratch/prefix
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    fail "cmake --install: $(cat "$scratch/install.log")"
{
    cat "$scratch/dev.expected"
    printf '%s\n' ./bin/copyrecords ./share/doc/copyrecords/LICENSE \
        ./share/doc/copyrecords/README.md ./share/man/man1/copyrecords.1
} | sort >"$scratch/all.expected"
(cd "$prefix" && find . -type f | sort) >"$scratch/all.files"
diff "$scratch/all.expected" "$scratch/all.files" || fail "files of the whole install differ"

# Each public header is the tree's and compiles by itself against the
# prefix alone: it reaches no header that stayed in the tree.
for header in "${headers[@]}"; do
    cmp "$source/src/$header" "$prefix/include/copyrecords/$header" || fail "$header is not the tree's"
    echo "#include <copyrecords/$header>" |
        "${CXX:-c++}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" -x c++ - \
            >"$scratch/header.log" 2>&1 || fail "<copyrecords/$header> alone: $(cat "$scratch/header.log")"
done

# expect_tree_flags WHAT COMPILE LINK: every code-generation flag (-f...) of
# the tree's main procedure stands in COMPILE, every option of the tree
# program's link in LINK. The sanitizers' compile flags are the layer's own:
# its objects carry the checks, and a program needs only their run-time, which
# the link brings.
main_compile=$(grep -o '"command": "[^"]*CMakeFiles/copyrecords.dir/src/driver/copyrecords.cpp.o[^"]*"' \
    "$build/compile_commands.json")
main_link=$(cat "$build/CMakeFiles/copyrecords.dir/link.txt")
expect_tree_flags() {
    local what=$1 compile=" $2 " link=" $3 " flag
    for flag in $main_compile; do
        case $flag in
        -fsanitize* | -fno-sanitize*) ;;
        # How the optimised main procedure keeps its checks' calls inside
        # itself: its own layout, which a program built -O0 needs not.
        -fno-reorder-blocks-and-partition | -fno-lto) ;;
        -f*) [[ $compile == *" $flag "* ]] ||
            fail "the main procedure is compiled with $flag, $what is not (cmake/InstallRtl.cmake)" ;;
        esac
    done
    for flag in $main_link; do
        case $flag in
        -o | -O* | -g* | -Wl,--start-group | -Wl,--end-group | -Xlinker | --start-group | --end-group) ;;
        -*) [[ $link == *" $flag "* ]] ||
            fail "the program is linked with $flag, $what is not (cmake/InstallRtl.cmake)" ;;
        esac
    done
}

build_example_cmake "$prefix" "$scratch/cmake"
expect_tree_flags "the example by find_package" \
    "$(grep -o '"command": "[^"]*totals.cpp.o[^"]*"' "$scratch/cmake/build/compile_commands.json")" \
    "$(cat "$scratch/cmake/build/CMakeFiles/totals.dir/link.txt")"
expect_static_with_lines "$scratch/cmake/build/totals"
run_example_rows "$scratch/cmake/build/totals"

pcdir=$prefix/$libdir/pkgconfig
build_example_pkgconfig "$pcdir" "$scratch/pkgconfig"
expect_tree_flags "the example by pkg-config" \
    "$(PKG_CONFIG_PATH=$pcdir "${PKG_CONFIG:-pkg-config}" --cflags copyrecords-rtl)" \
    "$(PKG_CONFIG_PATH=$pcdir "${PKG_CONFIG:-pkg-config}" --libs copyrecords-rtl)"
expect_static_with_lines "$scratch/pkgconfig/totals"
run_example_rows "$scratch/pkgconfig/totals"
echo "dev component in $prefix: files, ${#headers[@]} headers alone, example by find_package and pkg-config"
