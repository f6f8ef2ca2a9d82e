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
exec wine "$@"
