#!/bin/bash
# Runs a Windows program under Wine for the tests:
#   wine-run.sh WINEPREFIX PROGRAM [ARGS...]
# The build keeps a Wine prefix of its own; Wine's debug output stays off.
# Tests may run it with a PATH that finds nothing (so that no browser can
# start): Wine itself is found by its full path, and Wine's own browser
# launcher is switched off.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
# No prompts to install Mono or Gecko in a fresh prefix; no browser.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winebrowser.exe=d}
export PATH="$PATH:/usr/bin:/bin"
exec /usr/bin/wine "$@"
