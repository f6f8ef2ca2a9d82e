#!/usr/bin/env bash
# The Debian packages made by one cpack: their control fields and files, the
# program unpacked with dpkg -x into a scratch root and run on the example,
# and the example program built on the unpacked run-time layer and run.
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR HEADER...
# LIBDIR is where the run-time layer's libraries lie, relative to /usr.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/example.sh"
build=$1 source=$2 version=$3 libdir=$4
shift 4
headers=("$@")

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$scratch/cpack.log")"
deb=$scratch/out/copyrecords_${version}_amd64.deb
devdeb=$scratch/out/copyrecords-dev_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/out")"
[ -f "$devdeb" ] || fail "no $devdeb: $(ls "$scratch/out")"
[ "$(find "$scratch/out" -maxdepth 1 -name '*.deb' | wc -l)" -eq 2 ] ||
    fail "other packages than the two: $(ls "$scratch/out")"

# expect_control DEB PACKAGE SECTION [DEPENDS]: its fields. A static program
# needs no other package; a program built on the layer needs the static C and
# C++ libraries the layer was built against.
expect_control() {
    local deb=$1 package=$2 section=$3 depends=${4:-}
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = "$package" ] || fail "Package: $(field Package), not $package"
    [ "$(field Version)" = "$version" ] || fail "$package Version: $(field Version), not $version"
    [ "$(field Architecture)" = amd64 ] || fail "$package Architecture: $(field Architecture)"
    [ "$(field Section)" = "$section" ] || fail "$package Section: $(field Section), not $section"
    [ "$(field Depends)" = "$depends" ] || fail "$package Depends: $(field Depends), not $depends"
    for f in Pre-Depends Recommends; do
        [ -z "$(field $f)" ] || fail "$package $f: $(field $f)"
    done
}
owner() { dpkg-query -S "$(realpath "$(${CXX:-c++} -print-file-name="$1")")" | sed 's/[:,].*//'; }
expect_control "$deb" copyrecords utils
expect_control "$devdeb" copyrecords-dev libdevel "$(owner libc.a), $(owner libstdc++.a)"

root=$scratch/root
dpkg -x "$deb" "$root"
(cd "$root" && find . -type f | sort) >"$scratch/files"
printf '%s\n' ./usr/bin/copyrecords ./usr/share/doc/copyrecords/README.md \
    ./usr/share/doc/copyrecords/changelog.gz ./usr/share/doc/copyrecords/copyright \
    ./usr/share/lintian/overrides/copyrecords ./usr/share/man/man1/copyrecords.1.gz \
    >"$scratch/files.expected"
diff "$scratch/files.expected" "$scratch/files" || fail "files of the package differ"
dpkg-deb -c "$deb" >"$scratch/contents"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/copyrecords$' "$scratch/contents" ||
    fail "usr/bin/copyrecords is not an executable of root: $(grep bin/copyrecords "$scratch/contents")"
cmp "$build/copyrecords" "$root/usr/bin/copyrecords" || fail "the packaged program is not the one built"
cmp "$source/LICENSE" "$root/usr/share/doc/copyrecords/copyright" || fail "the copyright file is not LICENSE"
man -l "$root/usr/share/man/man1/copyrecords.1.gz" >"$scratch/man.out" 2>&1
grep -q '^NAME' "$scratch/man.out" || fail "the manual page does not show: $(cat "$scratch/man.out")"

# Debian's own checker: no error and no warning (the static, unstripped
# program carries its overrides). A build that links dynamically, as under
# the sanitizers, makes no package to ship.
if [ "${COPYRECORDS_STATIC:-ON}" != OFF ]; then
    for package in "$deb" "$devdeb"; do
        lintian --allow-root --fail-on error,warning "$package" >"$scratch/lintian.log" 2>&1 ||
            fail "lintian $(basename "$package"): $(cat "$scratch/lintian.log")"
    done
fi

expect_static_with_lines "$root/usr/bin/copyrecords"
run_example "$source" "$root/usr/bin/copyrecords"
run_missing "$root/usr/bin/copyrecords"

# The layer's package: its files, and a program built on them where dpkg -x
# left them, through the CMake package and through pkg-config.
devroot=$scratch/devroot
dpkg -x "$devdeb" "$devroot"
{
    printf './usr/include/copyrecords/%s\n' "${headers[@]}"
    printf "./usr/$libdir/%s\n" cmake/copyrecords-rtl/copyrecords-rtl-config-version.cmake \
        cmake/copyrecords-rtl/copyrecords-rtl-config.cmake copyrecords-rtl/librtl_base.a \
        copyrecords-rtl/librtl_driver.a copyrecords-rtl/librtl_errors.a \
        copyrecords-rtl/librtl_textfile.a copyrecords-rtl/process_entry.o pkgconfig/copyrecords-rtl.pc
    printf '%s\n' ./usr/share/doc/copyrecords-dev/changelog.gz ./usr/share/doc/copyrecords-dev/copyright
} | sort >"$scratch/devfiles.expected"
(cd "$devroot" && find . -type f | sort) >"$scratch/devfiles"
diff "$scratch/devfiles.expected" "$scratch/devfiles" || fail "files of the dev package differ"
cmp "$source/LICENSE" "$devroot/usr/share/doc/copyrecords-dev/copyright" ||
    fail "the dev package's copyright file is not LICENSE"
build_example_cmake "$devroot/usr" "$scratch/cmake"
run_example_rows "$scratch/cmake/build/totals"
build_example_pkgconfig "$devroot/usr/$libdir/pkgconfig" "$scratch/pkgconfig"
run_example_rows "$scratch/pkgconfig/totals"
echo "$(basename "$deb"), $(basename "$devdeb"): control, files, program, example as expected"
