#!/usr/bin/env bash
# Builds the last release of update that knew nothing of patches (the commit
# before pages could offer them) and runs the end-to-end case in which it
# reads a page with patches: it must fetch the whole files.
# Usage: e2e/previous_release.sh BUILD_DIR [WIN_BUILD_DIR]
# BUILD_DIR is this tree's Linux build (its e2e_tests runs the case). With
# WIN_BUILD_DIR (this tree's Windows build, its Wine prefix started), the
# previous update.exe is built with that build's libraries and run under
# Wine instead. The previous release is built once, below BUILD_DIR, without
# tests.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "$1" && pwd)
win_build_dir=${2:+$(cd "$2" && pwd)}
commit=53a209b5a0faa66808edf0de822dc978ed1541aa
previous="$build_dir/previous-release"

if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
  # A shallow clone has no history to build it from.
  echo "previous_release: commit $commit is not in this clone's history; the case did not run" >&2
  exit 0
fi
if [ ! -f "$previous/src/CMakeLists.txt" ]; then
  rm -rf "$previous" && mkdir -p "$previous/src"
  git -C "$root" archive "$commit" | tar -x -C "$previous/src"
fi

test_case() {
  "$build_dir/e2e/e2e_tests" --gtest_filter='PatchUpdateE2e.AnUpdaterThatKnowsNoPatchesFetchesTheWholeFiles'
}

if [ -z "$win_build_dir" ]; then
  if [ ! -x "$previous/build/app/update" ]; then
    cmake -S "$previous/src" -B "$previous/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DUPDATE_BUILD_TESTS=OFF -DUPDATE_BUILD_BENCH=OFF >/dev/null
    cmake --build "$previous/build" -j "$(nproc)" --target update
  fi
  UPDATE_PREVIOUS_BINARY="$previous/build/app/update" test_case
else
  if [ ! -f "$previous/build-win/app/update.exe" ]; then
    # This build's libraries are a superset of what that release needs.
    cmake -S "$previous/src" -B "$previous/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$previous/src/cmake/mingw-w64.cmake" -DUPDATE_BUILD_TESTS=OFF \
      -DUPDATE_BUILD_BENCH=OFF -DUPDATE_WINDOWS_DEPS="$win_build_dir/deps" >/dev/null
    cmake --build "$previous/build-win" -j "$(nproc)" --target update
  fi
  runner="$previous/previous-under-wine"
  printf '#!/bin/sh\nexec "%s" "%s" "%s" "$@"\n' "$root/cmake/wine-run.sh" "$WINEPREFIX" \
    "$previous/build-win/app/update.exe" > "$runner"
  chmod +x "$runner"
  UPDATE_BINARY="$win_build_dir/update-under-wine" UPDATE_EXE="$win_build_dir/app/update.exe" \
    UPDATE_WINE_RUN="$root/cmake/wine-run.sh" UPDATE_PREVIOUS_BINARY="$runner" test_case
fi
