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
# Address randomisation off: Debian's wine64 has no preloader to reserve the
# fixed address of Windows' shared user data (0x7ffe0000). The loader sits at
# 0x7d000000 and the kernel starts its heap anywhere in the GiB after it, so
# about one start in a few thousand finds the heap at that address; it then
# ends at once with status 1 and, with Wine's messages off, no word ("failed
# to map the shared user data: c0000018"). Without randomisation the heap
# starts right after the loader. Where the machine does not allow the switch,
# Wine runs as it is.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R /usr/bin/wine "$@"
fi
exec /usr/bin/wine "$@"
