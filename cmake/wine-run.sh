#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest:
#   wine-run.sh WINEPREFIX PROGRAM [ARGS...]
# The build keeps a Wine prefix of its own; Wine's debug output stays off.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
# No prompts to install Mono or Gecko in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
