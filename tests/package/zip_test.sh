#!/usr/bin/env bash
# The ZIP of the Windows program made by cpack: unpacked with unzip, its
# files and their line ends, and the program run under wine on the example.
#   zip_test.sh BUILD_DIR SOURCE_DIR VERSION
. "$(dirname "$0")/common.sh"
build=$1 source=$2 version=$3

"${CPACK:-cpack}" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$scratch/cpack.log")"
name=copyrecords-$version-win32
zip=$scratch/out/$name.zip
[ -f "$zip" ] || fail "no $zip: $(ls "$scratch/out")"
unzip -q "$zip" -d "$scratch/unpacked"

(cd "$scratch/unpacked" && find . -type f | sort) >"$scratch/files"
printf '%s\n' "./$name/LICENSE.txt" "./$name/README.txt" "./$name/copyrecords.exe" >"$scratch/files.expected"
diff "$scratch/files.expected" "$scratch/files" || fail "files of the ZIP differ"
dir=$scratch/unpacked/$name
cmp "$build/copyrecords.exe" "$dir/copyrecords.exe" || fail "the packed program is not the one built"
# Texts as Windows shows them: every line ends with CR LF.
expect_crlf_copy() {
    sed 's/$/\r/' "$1" >"$scratch/crlf"
    cmp "$scratch/crlf" "$2" || fail "$2 is not $1 with CR LF line ends"
}
expect_crlf_copy "$source/README.md" "$dir/README.txt"
expect_crlf_copy "$source/LICENSE" "$dir/LICENSE.txt"

run_example "$source" "$source/scripts/wine-run.sh" "$dir/copyrecords.exe"
run_missing "$source/scripts/wine-run.sh" "$dir/copyrecords.exe"
echo "$name.zip: files, line ends, program and example under wine as expected"
