#!/usr/bin/env bash
# The Debian package made by cpack: its control fields, its files, and the
# program unpacked with dpkg -x into a scratch root, run on the example.
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION
. "$(dirname "$0")/common.sh"
build=$1 source=$2 version=$3

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$scratch/cpack.log")"
deb=$scratch/out/copyrecords_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = copyrecords ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
# A static program needs no other package.
for f in Depends Pre-Depends Recommends; do
    [ -z "$(field $f)" ] || fail "$f: $(field $f)"
done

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
    lintian --allow-root --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
        fail "lintian: $(cat "$scratch/lintian.log")"
fi

expect_static_with_lines "$root/usr/bin/copyrecords"
run_example "$source" "$root/usr/bin/copyrecords"
run_missing "$root/usr/bin/copyrecords"
echo "$(basename "$deb"): control, files, program and example as expected"
