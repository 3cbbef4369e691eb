#!/usr/bin/env bash
# Builds the libraries update.exe and its tests need that Debian ships for
# mingw only as source: PCRE2 (16-bit, JIT), zstd (the library alone),
# GoogleTest and the header-only cpp-httplib. Sources come from Debian's source packages through a private
# apt folder, whose sources list is derived from the system's own, so the
# system's apt configuration is left as it is.
#
#   cmake/windows_deps.sh PREFIX TOOLCHAIN_FILE
#
# Installs into PREFIX (include/, lib/); does nothing when PREFIX/.done holds
# the same recipe version.
set -euo pipefail

prefix=$1
toolchain=$2
recipe=2
[ -f "$prefix/.done" ] && [ "$(cat "$prefix/.done")" = "$recipe" ] && exit 0

work="$prefix/src"
apt_dir="$prefix/apt"
rm -rf "$work" "$apt_dir"
mkdir -p "$work" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$prefix/include" "$prefix/lib"

# deb-src entries for every deb entry the system has (one-line and deb822 forms).
derive_sources() {
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
  else
    : > "$apt_dir/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*\bdeb\b.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
  done
}

apt_options() {
  printf '%s\n' -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" \
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
}

private_apt() {
  local options
  mapfile -t options < <(apt_options)
  "$1" -q "${options[@]}" "${@:2}"
}

# The newest version whose files the archive still serves (a security
# update's source may be gone from its pool while the release's is there).
fetch_source() {
  local version
  for version in $(private_apt apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    rm -f "$work/$1"_*
    if (cd "$work" && private_apt apt-get source --download-only "$1=$version" >/dev/null 2>&1); then
      (cd "$work" && dpkg-source --no-check -x ./"$1"_*.dsc "$1" >/dev/null)
      return 0
    fi
  done
  echo "windows_deps: no source of $1 could be fetched" >&2
  return 1
}

derive_sources
private_apt apt-get update >/dev/null
fetch_source pcre2
fetch_source cpp-httplib
fetch_source libzstd

jobs=$(nproc)
cross() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${@:3}" >/dev/null
  cmake --build "$2" -j "$jobs" >/dev/null
  cmake --install "$2" >/dev/null
}

cross "$work/pcre2" "$work/pcre2-build" \
  -DPCRE2_BUILD_PCRE2_8=OFF -DPCRE2_BUILD_PCRE2_16=ON -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON \
  -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DBUILD_SHARED_LIBS=OFF -DPCRE2_STATIC_PIC=ON
# Single-threaded: the patches are made and applied on one thread.
cross "$work/libzstd/build/cmake" "$work/libzstd-build" \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF \
  -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
cross /usr/src/googletest "$work/googletest-build" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
cp "$work/cpp-httplib/httplib.h" "$prefix/include/httplib.h"

echo "$recipe" > "$prefix/.done"
