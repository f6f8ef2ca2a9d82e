#!/usr/bin/env bash
# The manual page: formatted by groff and by man with no warning, and true
# to the program: the report it shows is the one the program writes, the
# example's records are the program's, and each statement line it names is
# that statement's line in the main procedure's source.
#   manpage_test.sh PAGE PROGRAM SOURCE_DIR
. "$(dirname "$0")/common.sh"
page=$1 program=$2 source=$3

groff -man -Tutf8 -ww "$page" >/dev/null 2>"$scratch/groff.err"
[ ! -s "$scratch/groff.err" ] || fail "groff warns: $(cat "$scratch/groff.err")"
MANWIDTH=80 man --warnings=w -l "$page" >"$scratch/man.out" 2>"$scratch/man.err"
[ ! -s "$scratch/man.err" ] || fail "man warns: $(cat "$scratch/man.err")"
grep -q '^NAME' "$scratch/man.out" || fail "man shows no NAME section"

# The text as read, without bold or underline.
groff -man -Tutf8 -P-cbou "$page" 2>/dev/null >"$scratch/page.txt"
# A file's lines, stripped of the blanks around them, one after another.
joined() { tr -d '\r' <"$1" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | tr '\n' '\001'; }
contains_lines() { # FILE: its lines stand one after another somewhere in the page
    local page want
    page=$'\001'$(joined "$scratch/page.txt")
    want=$'\001'$(joined "$1")
    [[ $page == *"$want"* ]]
}

run_missing "$program"
sed 's/\$[0-9A-F]\{8\}/$004018A5/g' "$scratch/missing.out" >"$scratch/report"
contains_lines "$scratch/report" || fail "the page's report is not the program's: $(cat -A "$scratch/report")"
run_example "$source" "$program"
contains_lines "$scratch/example/subor2.txt" || fail "the page's example output is not the program's"
contains_lines "$source/examples/subor1.txt" || fail "the page's example input is not examples/subor1.txt"

# Statement lines: the page's list against the source of the main procedure.
main_source=$(find "$source/src" -name copyrecords.cpp | head -n 1)
statements=(21 'Reset(F);' 22 'Rewrite(G);' 25 'ReadInteger(F, X);' 26 'WriteInteger(0, G, X);'
    27 'Eof(F);' 30 'Close(G);' 31 'Append(G);' 32 'WriteString(0, G,' 33 'Close(G);')
listed=$(sed -n '/^ *Statements named/,/^ *Messages/p' "$scratch/page.txt" | grep -oE '^ +[0-9]+ ' | tr -d ' ' | paste -sd' ')
names=()
for ((i = 0; i < ${#statements[@]}; i += 2)); do
    line=${statements[i]} text=${statements[i + 1]}
    [[ $(sed -n "${line}p" "$main_source") == *"$text"* ]] || fail "line $line of $main_source holds no $text"
    names+=("$line")
done
[ "$listed" = "${names[*]}" ] || fail "the page names the lines $listed, not ${names[*]}"
echo "$page: no warnings; report, example and statement lines match the program"
