#!/usr/bin/env bash
# The answers of two builds of the line-table decoder compared over a corpus of programs built by
# someone else: googletest's own tests (Debian's /usr/src/googletest), gmock's built by g++ and
# clang++-14 at -O2 -g, and gtest_unittest in 20 shapes, {g++, clang++-14} x {DWARF 4, 5} x {-O0,
# -O2, -O2 LTO, -O2 gc-sections, -O2 static}. Each is looked up at 4,000 addresses spread over its
# .text and about 1,000 function starts + 4; every answer (function, line, file) and the summary
# (failed, with a function, with a line) must be the same. Run it before landing a decoder change.
#
#   bench/lookup_corpus.sh CORPUS_DIR OLD_LOOKUP_BENCH NEW_LOOKUP_BENCH
#
# The corpus is built once (about 10 minutes at JOBS=3) and the old answers are kept beside it
# (delete CORPUS_DIR/*.old* when the old build changes). JOBS: parallel builds and lookups (3).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 CORPUS_DIR OLD_LOOKUP_BENCH NEW_LOOKUP_BENCH" >&2; exit 2; }
mkdir -p "$1"
out=$(realpath "$1") old=$(realpath "$2") new=$(realpath "$3")
gt=/usr/src/googletest/googletest
gm=/usr/src/googletest/googlemock
inc="-std=c++17 -I$gt/include -I$gt -I$gm/include -I$gm"

build() { # name compiler cflags ldflags sources...
    local name=$1 cxx=$2 cf=$3 lf=$4 dir o
    shift 4
    [ -f "$out/$name" ] && return 0
    dir="$out/obj-$name"
    mkdir -p "$dir"
    local objs=()
    for s in "$@"; do
        o="$dir/$(basename "$s" .cc).o"
        objs+=("$o")
        [ -f "$o" ] || $cxx $inc $cf -c "$s" -o "$o"
    done
    $cxx $cf $lf -o "$out/$name.part" "${objs[@]}" -pthread 2>/dev/null
    mv "$out/$name.part" "$out/$name"
    rm -rf "$dir"
}

shape() { # one line of the list below
    local name cxx cf lf
    IFS="|" read -r name cxx cf lf <<<"$1"
    case $name in
    gmock*) build "$name" "$cxx" "$cf" "$lf" "$gm/test/gmock-matchers-containers_test.cc" \
        "$gm/test/gmock-matchers-comparisons_test.cc" "$gm/test/gmock-actions_test.cc" \
        "$gm/src/gmock-all.cc" "$gt/src/gtest-all.cc" "$gm/src/gmock_main.cc" ;;
    *) build "$name" "$cxx" "$cf" "$lf" "$gt/test/gtest_unittest.cc" "$gt/src/gtest-all.cc" \
        "$gt/src/gtest_main.cc" ;;
    esac
}

compare() { # program
    local exe=$1 n t a d s start size
    n=$(basename "$exe")
    if [ ! -f "$exe.addresses" ]; then
        set -- $(readelf -S -W "$exe" | grep -w '\.text' | sed 's/^.*\] *//' | awk '{ print $3, $5 }')
        start=$((16#$1)) size=$((16#$2))
        {
            awk -v s="$start" -v z="$size" \
                'BEGIN { for (i = 0; i < 4000; i++) printf "%x\n", s + 1 + int(z * i / 4000) }'
            nm --defined-only "$exe" | awk '$2 ~ /^[tTW]$/ { print $1 }' | sort -u |
                awk '{ a[NR] = $1 } END { st = int(NR / 1000); if (st < 1) st = 1
                                          for (i = st; i <= NR; i += st) print a[i] }' |
                while read -r a; do printf '%x\n' $((0x$a + 4)); done
        } >"$exe.addresses"
    fi
    [ -s "$exe.old.sum" ] || "$old" "$exe" "$exe.addresses" 0 >"$exe.old" 2>"$exe.old.sum"
    t=$(mktemp -d)
    "$new" "$exe" "$exe.addresses" 0 >"$t/new" 2>"$t/sum" || true
    a=$(wc -l <"$exe.addresses")
    d=$(diff "$exe.old" "$t/new" | grep -c '^>' || true)
    s=same
    cmp -s "$exe.old.sum" "$t/sum" || s="DIFFERS: $(cat "$t/sum") against $(cat "$exe.old.sum")"
    [ "$d" = 0 ] || cp "$t/new" "$exe.new"
    printf '%-22s %5d addresses, %d answers differ, summary %s\n' "$n" "$a" "$d" "$s"
    rm -rf "$t"
}
export -f build shape compare
export out old new gt gm inc

shapes=("gmock_gcc_O2|g++|-O2 -g|" "gmock_clang_O2|clang++-14|-O2 -g|")
for cxx in g++ clang++-14; do
    c=gcc
    [ "$cxx" = g++ ] || c=clang
    lto="-flto=auto|"
    [ $c = gcc ] || lto="-flto|-fuse-ld=lld"
    for v in 4 5; do
        shapes+=("gtest_${c}_v${v}_O0|$cxx|-O0 -gdwarf-$v|" "gtest_${c}_v${v}_O2|$cxx|-O2 -gdwarf-$v|"
            "gtest_${c}_v${v}_lto|$cxx|-O2 -gdwarf-$v $lto"
            "gtest_${c}_v${v}_gc|$cxx|-O2 -gdwarf-$v -ffunction-sections -fdata-sections|-Wl,--gc-sections"
            "gtest_${c}_v${v}_static|$cxx|-O2 -gdwarf-$v|-static")
    done
done
echo "Building the corpus in $out (once) ..." >&2
printf '%s\n' "${shapes[@]}" | xargs -P "${JOBS:-3}" -I{} bash -c 'shape "{}"'

result=$(printf '%s\n' "${shapes[@]}" | cut -d'|' -f1 | sed "s|^|$out/|" |
    xargs -P "${JOBS:-3}" -I{} bash -c 'compare {}' | sort)
echo "$result"
bad=$(grep -vc ' 0 answers differ, summary same$' <<<"$result" || true)
echo "$(awk '{ s += $2 } END { print s }' <<<"$result") addresses in $(wc -l <<<"$result") programs;" \
    "programs with a difference: $bad (their new answers in CORPUS_DIR/NAME.new)"
[ "$bad" = 0 ]
