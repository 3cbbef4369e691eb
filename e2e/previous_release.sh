#!/usr/bin/env bash
# Builds the last release of update that knew nothing of patches (the commit
# before pages could offer them) and runs the end-to-end case in which it
# reads a page with patches: it must fetch the whole files.
# Usage: e2e/previous_release.sh BUILD_DIR
# BUILD_DIR is this tree's Linux build (its e2e_tests runs the case). The
# previous release is built once below it, without tests.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "$1" && pwd)
commit=53a209b5a0faa66808edf0de822dc978ed1541aa
previous="$build_dir/previous-release"

if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
  # A shallow clone has no history to build it from.
  echo "previous_release: commit $commit is not in this clone's history; the case did not run" >&2
  exit 0
fi
if [ ! -x "$previous/build/app/update" ]; then
  rm -rf "$previous" && mkdir -p "$previous/src"
  git -C "$root" archive "$commit" | tar -x -C "$previous/src"
  cmake -S "$previous/src" -B "$previous/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DUPDATE_BUILD_TESTS=OFF -DUPDATE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$previous/build" -j "$(nproc)" --target update
fi
UPDATE_PREVIOUS_BINARY="$previous/build/app/update" "$build_dir/e2e/e2e_tests" \
  --gtest_filter='PatchUpdateE2e.AnUpdaterThatKnowsNoPatchesFetchesTheWholeFiles'
