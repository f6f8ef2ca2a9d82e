#!/bin/sh
# Creates the wine prefix the Windows build runs in, without dialogs; does
# nothing when it is ready already. Prints the prefix.
#
#   WINEPREFIX  the prefix (default: /tmp/copyrecords-wine-<uid>)
set -eu

command -v wine >/dev/null || {
    echo "wine-setup.sh: no wine; install g++-mingw-w64-i686 wine wine32:i386 (i386 architecture added)" >&2
    exit 1
}
: "${WINEPREFIX:=${TMPDIR:-/tmp}/copyrecords-wine-$(id -u)}"
export WINEPREFIX
export WINEDEBUG=-all
# No offer to install mono or gecko, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

ready="$WINEPREFIX/.copyrecords-ready"
if [ ! -f "$ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Parallel test runs may all arrive here at once on a fresh machine.
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$ready" ]; then
        # The lock must not pass to wineserver, which outlives wineboot.
        wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 9>&- || {
            cat "$WINEPREFIX.log" >&2
            exit 1
        }
        # The registry reaches the disk only when the server ends.
        wineserver -w
        touch "$ready"
    fi
    exec 9>&-
fi
echo "$WINEPREFIX"
