#!/bin/sh
# Runs a Windows program under wine, in the prefix of wine-setup.sh; the
# build's emulator for test programs. Wine hands on only the low 8 bits of
# the exit code.
set -eu

WINEPREFIX=$("$(dirname "$0")/wine-setup.sh")
export WINEPREFIX
export WINEDEBUG=-all
# No mono or gecko dialogs, no menu entries, and no crash dump from the
# automatic debugger on the program's standard output.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# A session that wine starts on its own (its server and system processes)
# would inherit the caller's standard error and a file-size limit meant for
# the program: a caller that reads the program's output to its end would
# wait for the session to end, seconds later, and the server dies under the
# limit. So the session is started here, detached and without the limit
# (raised as far as it may be), and kept a few seconds after each program.
# One caller at a time starts it, so that no program comes first.
detached() {
    (ulimit -f unlimited 2>/dev/null || true; exec "$@") </dev/null >/dev/null 2>&1 8>&-
}
exec 8>"$WINEPREFIX.session.lock"
flock 8
if detached wineserver -p5; then
    detached wine cmd.exe /c exit || true
fi
exec 8>&-
exec wine "$@"
