# shellcheck shell=bash
# The "patches" rows of bench/run.sh: updates between real releases from the
# npm registry (fetched once with `npm pack`, which takes the registry from
# npm's own configuration), made with `update --make --previous` and run from
# the old release as installed. Against the zstd tool on the same files:
# the bytes fetched, the speed of applying, and the whole update over a
# shaped link against curl fetching the changed files whole. Sourced by
# run.sh, after its helpers; uses its $data, $work, $port and $update.
# shellcheck disable=SC2154

# Each pair: a name, the package, the version installed and the one published.
# One large native executable, and one package of many text files.
patch_pairs=(
  "esbuild @esbuild/linux-x64 0.24.0 0.24.1"
  "typescript typescript 5.6.2 5.6.3"
)
# The shaped link: 8 Mbit/s in each direction, shared by every connection,
# and 50 ms in each direction on top.
shaped_kbit=8000
shaped_one_way_ms=50
# How often each round applies every patch of a pair: one pass of the
# smaller pair takes tens of milliseconds.
apply_passes=3

releases="$data/releases"
zstd_patches="$data/zstd-patches"
our_patches="$data/our-patches"
patch_tool="$build_dir/bench/patch_tool"

# --- the releases, fetched and unpacked once ------------------------------------
release_folder() { echo "$releases/$1-$2"; }  # release_folder NAME VERSION

fetch_release() {  # fetch_release PACKAGE VERSION FOLDER: false when npm cannot fetch it
  local folder=$3 tarball
  [ -e "$folder.unpacked" ] && return 0
  echo "bench: fetching $1@$2 with npm pack" >&2
  mkdir -p "$data/npm"
  tarball=$(cd "$data/npm" && npm pack --silent "$1@$2" 2>"$work/npm.err" | tail -n 1) || return 1
  [ -s "$data/npm/$tarball" ] || return 1
  rm -rf "$folder" && mkdir -p "$folder"
  # Every file of an npm tarball lies below one top folder ("package").
  tar -xzf "$data/npm/$tarball" -C "$folder" --strip-components=1 --no-same-owner
  touch "$folder.unpacked"
}

# The files of the new release, below it, whose old copy is missing or differs.
list_changed() {  # list_changed OLD_FOLDER NEW_FOLDER
  (cd "$2" && find . -type f | sed 's|^\./||' | sort) | while read -r file; do
    cmp -s "$1/$file" "$2/$file" || printf '%s\n' "$file"
  done
}

# The window log a patch between files of these sizes needs: both files fit.
window_log() {  # window_log OLD_BYTES NEW_BYTES
  local reach=$(($1 + $2)) log=10
  while ((log < 31 && (1 << log) < reach)); do log=$((log + 1)); done
  echo "$log"
}

# For each changed file with an old copy, the zstd tool's patch and ours,
# kept until the tool or the engine changes.
make_reference_patches() {  # make_reference_patches NAME OLD_FOLDER NEW_FOLDER
  local name=$1 old=$2 new=$3 stamp file
  stamp="$(zstd -V) / $(sha256sum < "$patch_tool")"
  if [ "$(cat "$zstd_patches/$name.stamp" 2>/dev/null)" = "$stamp" ]; then return 0; fi
  echo "bench: making the patches of $name with zstd -19 and with platform/patch" >&2
  rm -rf "${zstd_patches:?}/$name" "${our_patches:?}/$name"
  while read -r file; do
    [ -f "$old/$file" ] || continue
    mkdir -p "$(dirname "$zstd_patches/$name/$file")" "$(dirname "$our_patches/$name/$file")"
    zstd -q -f -19 --long="$(window_log "$(stat -c %s "$old/$file")" "$(stat -c %s "$new/$file")")" \
      --patch-from="$old/$file" "$new/$file" -o "$zstd_patches/$name/$file.zst" 2>"$work/zstd.err" ||
      { cat "$work/zstd.err" >&2; exit 1; }
    "$patch_tool" make "$old/$file" "$new/$file" "$our_patches/$name/$file.patch"
  done < "$releases/$name.changed"
  echo "$stamp" > "$zstd_patches/$name.stamp"
}

# Bytes a fetch of the changed files takes with these patches: a patch where
# there is an old copy, the whole file where there is none.
delta_bytes() {  # delta_bytes NAME OLD_FOLDER NEW_FOLDER PATCHES_FOLDER SUFFIX
  local total=0 file
  while read -r file; do
    if [ -f "$2/$file" ]; then
      total=$((total + $(stat -c %s "$4/$1/$file$5")))
    else
      total=$((total + $(stat -c %s "$3/$file")))
    fi
  done < "$releases/$1.changed"
  echo "$total"
}

prepare_pair() {  # prepare_pair NAME PACKAGE OLD_VERSION NEW_VERSION: false when npm cannot fetch it
  local old new
  old=$(release_folder "$1" "$3")
  new=$(release_folder "$1" "$4")
  fetch_release "$2" "$3" "$old" && fetch_release "$2" "$4" "$new" || return 1
  [ -s "$releases/$1.changed" ] || list_changed "$old" "$new" > "$releases/$1.changed"
  make_reference_patches "$1" "$old" "$new"
}

# --- applying: our engine against zstd -d --patch-from, on the same patches -------
# Seconds to apply every patch of a pair $apply_passes times, one process per
# patch for both.
time_applying() {  # time_applying ours|zstd NAME OLD_FOLDER
  local start end pass file out="$work/applied"
  local files=()
  mapfile -t files < <(while read -r f; do [ -f "$3/$f" ] && echo "$f"; done < "$releases/$2.changed")
  start=$EPOCHREALTIME
  for ((pass = 0; pass < apply_passes; pass++)); do
    for file in "${files[@]}"; do
      if [ "$1" = ours ]; then
        "$patch_tool" apply "$3/$file" "$our_patches/$2/$file.patch" "$out"
      else
        zstd -q -d -f --long=31 --patch-from="$3/$file" "$our_patches/$2/$file.patch" -o "$out"
      fi
    done
  done
  end=$EPOCHREALTIME
  rm -f "$out"
  awk -v a="${start/,/.}" -v b="${end/,/.}" 'BEGIN{printf "%.1f\n", (b - a) * 1000}'
}

# Both ways give the new release's files from our patches.
check_applying() {  # check_applying NAME OLD_FOLDER NEW_FOLDER
  local file out="$work/applied"
  while read -r file; do
    [ -f "$2/$file" ] || continue
    "$patch_tool" apply "$2/$file" "$our_patches/$1/$file.patch" "$out"
    cmp -s "$out" "$3/$file" || { echo "bench: our applying of $1's $file gave other bytes" >&2; exit 1; }
    zstd -q -d -f --long=31 --patch-from="$2/$file" "$our_patches/$1/$file.patch" -o "$out"
    cmp -s "$out" "$3/$file" || { echo "bench: zstd -d of $1's $file gave other bytes" >&2; exit 1; }
  done < "$releases/$1.changed"
  rm -f "$out"
}

# --- the update over the shaped link --------------------------------------------
# A maker folder publishing the new release, with patches from the old one,
# addressed through the shaped relay.
publish_pair() {  # publish_pair NAME OLD_FOLDER NEW_FOLDER
  local maker="$work/maker-patch-$1"
  rm -rf "$maker" && mkdir -p "$maker/放要更新的文件"
  cp -al "$3/." "$maker/放要更新的文件/"
  ln -sfn "$maker/放要更新的文件" "$work/www/patch-$1"
  echo "bench: making the page of $1 with --previous" >&2
  "$update" --make --program-folder "$maker" --url "http://127.0.0.1:$relay_shaped/patch-$1" \
    --previous "$2" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
  while read -r file; do
    printf 'url = "http://127.0.0.1:%s/patch-%s/%s"\noutput = "%s"\n' \
      "$relay_shaped" "$1" "$file" "$work/curl-patch-$1-out/$file"
  done < "$releases/$1.changed" > "$work/curl-patch-$1.cfg"
}

# The requests nginx logged after line FROM (1-based): their body bytes,
# the page left out, and how many were patches.
logged_since() {  # logged_since FROM: "BYTES PATCH_REQUESTS WHOLE_FILE_REQUESTS"
  tail -n +"$1" "$work/nginx/logs/access.log" | awk -F'"' '
    $2 ~ /upinfor\.html/ {next}
    {split($3, f, " "); bytes += f[2]; if ($2 ~ /\/\.update-patches\//) patches++; else whole++}
    END {printf "%d %d %d\n", bytes, patches, whole}'
}

log_lines() { wc -l < "$work/nginx/logs/access.log"; }

# The program folder holds each file of the new release as it is published.
same_as_release() {  # same_as_release PROGRAM_FOLDER NEW_FOLDER WHAT
  local file
  while read -r file; do
    cmp -s "$1/$file" "$2/$file" || { echo "bench: after $3, $file is not the new release's" >&2; exit 1; }
  done < <(cd "$2" && find . -type f | sed 's|^\./||')
}

# --- the rows ----------------------------------------------------------------------
human_mib() { awk -v b="$1" 'BEGIN{printf "%.1f MiB", b / 1048576}'; }

bench_patches() {
  local has_previous=no
  "$update" --help 2>&1 | grep -q -- '--previous' && has_previous=yes
  start_relay "$port" relay_shaped "$shaped_one_way_ms" "$shaped_kbit"
  local spec name package old_version new_version old new label changed_bytes
  for spec in "${patch_pairs[@]}"; do
    read -r name package old_version new_version <<< "$spec"
    if ! prepare_pair "$name" "$package" "$old_version" "$new_version"; then
      add_skipped 7 "$package $old_version to $new_version" "<= 1.05x zstd's bytes; >= 0.8 of its applying" \
        "npm pack $package@$old_version or @$new_version failed: $(tail -n 1 "$work/npm.err" 2>/dev/null)"
      continue
    fi
    old=$(release_folder "$name" "$old_version")
    new=$(release_folder "$name" "$new_version")
    changed_bytes=$(cd "$new" && xargs -d '\n' stat -c %s < "$releases/$name.changed" | awk '{s += $1} END {print s}')
    label="$package $old_version→$new_version"

    local ours_bytes ref_bytes
    ours_bytes=$(delta_bytes "$name" "$old" "$new" "$our_patches" .patch)
    ref_bytes=$(delta_bytes "$name" "$old" "$new" "$zstd_patches" .zst)
    add_row 7 "$label: bytes of our patches ($(wc -l < "$releases/$name.changed") of $(find "$new" -type f | wc -l) files changed, $(human_mib "$changed_bytes"))" "$ours_bytes" "$ref_bytes" "$(ratios_of "$ours_bytes" "$ref_bytes")" \
      max 1.05 "<= 1.05x zstd -19 --long --patch-from"

    check_applying "$name" "$old" "$new"
    local ours_apply="" ref_apply="" fetched="" peaks="" ours_shaped="" ref_shaped="" program m from counts
    [ "$has_previous" = yes ] && publish_pair "$name" "$old" "$new"
    for ((i = 1; i <= rounds; i++)); do
      echo "bench: patches of $name, round $i of $rounds" >&2
      ours_apply+="$(time_applying ours "$name" "$old")"$'\n'
      ref_apply+="$(time_applying zstd "$name" "$old")"$'\n'
      [ "$has_previous" = yes ] || continue

      # The old release as installed, brought up to date over the shaped link.
      program="$work/program-patch-$name"
      rm -rf "$program" && mkdir -p "$program" && cp -r "$old/." "$program/"
      printf 'http://127.0.0.1:%s/patch-%s/upinfor.html' "$relay_shaped" "$name" > "$program/update.txt"
      from=$(($(log_lines) + 1))
      m=$(measure "$update" --headless --answer yes --program-folder "$program")
      expect_status "$m" 0 "the update of $name over the shaped link"
      updated "$program" "the update of $name over the shaped link"
      same_as_release "$program" "$new" "the update of $name"
      counts=$(logged_since "$from")
      echo "bench: $name: the run fetched ${counts%% *} bytes in $(cut -d ' ' -f 2 <<< "$counts") patch(es) and $(cut -d ' ' -f 3 <<< "$counts") whole file(s)" >&2
      fetched+="${counts%% *}"$'\n'
      peaks+="$(peak_kb "$m")"$'\n'
      ours_shaped+="$(seconds "$m")"$'\n'
      rm -rf "$program" "$work/curl-patch-$name-out"
      m=$(measure curl -s --create-dirs --parallel --parallel-max "$parallel_connections" -K "$work/curl-patch-$name.cfg")
      expect_status "$m" 0 "curl of $name's changed files over the shaped link"
      ref_shaped+="$(seconds "$m")"$'\n'
      rm -rf "$work/curl-patch-$name-out"
    done

    add_row 7 "$label: applying them (ms)" "$ours_apply" "$ref_apply" "$(ratios_of "$ref_apply" "$ours_apply")" \
      min 0.8 ">= 0.8 of zstd -d --patch-from throughput"
    if [ "$has_previous" = yes ]; then
      local refs
      refs=$(for ((i = 1; i <= rounds; i++)); do echo "$ref_bytes"; done)
      add_row 7 "$label: bytes fetched by the update run" "$fetched" "$refs" "$(ratios_of "$fetched" "$refs")" \
        max 1.05 "<= 1.05x zstd -19 --long --patch-from" "$peaks"
      add_row 8 "$label: update over $((shaped_kbit / 1000)) Mbit/s, ${shaped_one_way_ms} ms each way (s)" \
        "$ours_shaped" "$ref_shaped" "$(ratios_of "$ours_shaped" "$ref_shaped")" max 0.2 \
        "<= 0.2x curl of the changed files whole" "$peaks"
    else
      add_skipped 7 "$label: bytes fetched by the update run" "<= 1.05x zstd -19 --long --patch-from" \
        "this build's update --make has no --previous"
      add_skipped 8 "$label: update over $((shaped_kbit / 1000)) Mbit/s" "<= 0.2x curl of the changed files whole" \
        "this build's update --make has no --previous"
    fi
  done
}
