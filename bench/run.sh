#!/usr/bin/env bash
# ./dev bench: measures each speed and memory goal of the project against a
# well-known reference in the same run, interleaved over several rounds, and
# prints one table (also written as CSV) and the goals missed.
# Usage: bench/run.sh BUILD_DIR
# UPDATE_BENCH_ROUNDS (default 5) sets the rounds; UPDATE_BENCH_ONLY names the
# groups of rows to run ("in_process", "processes", "delayed_link",
# "patches"), all when unset.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${UPDATE_BENCH_ROUNDS:-5}
only=${UPDATE_BENCH_ONLY:-}
wanted() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }
data="$build_dir/bench-data"
work="$build_dir/bench-work"
update="$build_dir/app/update"
csv="$build_dir/bench-results.csv"
# shellcheck source=testing/nginx.sh
source "$root/testing/nginx.sh"
# shellcheck source=bench/rows.sh
source "$root/bench/rows.sh"
# shellcheck source=bench/patches.sh
source "$root/bench/patches.sh"

# The connections of a parallel run, as update's default and curl's cap.
parallel_connections=6
peak_limit_kb=$((64 * 1024))

# --- data, made once and kept under the build folder ---------------------------
make_files() {  # make_files NAME COUNT SIZE PREFIX: COUNT random files of SIZE bytes
  local folder="$data/$1" count=$2 size=$3
  if [ ! -d "$folder" ] || [ "$(find "$folder" -type f | wc -l)" -ne "$count" ]; then
    echo "bench: making $count files of $size bytes in $folder" >&2
    rm -rf "$folder" && mkdir -p "$folder"
    head -c $((count * size)) /dev/urandom | (cd "$folder" && split -b "$size" -a 4 -d - "$4")
  fi
}

prepare_data() {
  mkdir -p "$data"
  if [ ! -s "$data/big.bin" ] || [ "$(stat -c %s "$data/big.bin")" -ne $((1 << 30)) ]; then
    echo "bench: making a 1 GiB file" >&2
    head -c $((1 << 30)) /dev/urandom > "$data/big.bin"
  fi
  make_files small 5000 4096 f
  make_files medium 200 $((5 << 20)) m
  make_files tiny 500 4096 t
}

# Four published folders, each a maker's 放要更新的文件 served below /NAME/.
sites=(small medium big empty)
publish_sites() {
  rm -rf "$work" && mkdir -p "$work/www"
  for site in "${sites[@]}"; do mkdir -p "$work/maker-$site/放要更新的文件"; done
  cp -al "$data/small/." "$work/maker-small/放要更新的文件/"
  cp -al "$data/medium/." "$work/maker-medium/放要更新的文件/"
  ln "$data/big.bin" "$work/maker-big/放要更新的文件/big.bin"
  for site in "${sites[@]}"; do ln -s "$work/maker-$site/放要更新的文件" "$work/www/$site"; done
  port=$(start_nginx "$work/www" "$work/nginx" "keepalive_requests 100000;")
  trap stop_servers EXIT
  for site in "${sites[@]}"; do
    "$update" --make --program-folder "$work/maker-$site" --url "http://127.0.0.1:$port/$site" >/dev/null
  done
}

# Wall seconds (to the microsecond), peak resident KiB and exit status of a
# command, as "SECONDS KB STATUS"; its stderr is kept in $work/last.err.
measure() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -o "$work/time.out" -f '%M %x' "$@" >/dev/null 2>"$work/last.err" || true
  end=$EPOCHREALTIME
  echo "$(awk -v a="${start/,/.}" -v b="${end/,/.}" 'BEGIN{printf "%.3f", b-a}') $(tail -n 1 "$work/time.out")"
}

seconds() { echo "${1%% *}"; }
peak_kb() { local rest=${1#* }; echo "${rest%% *}"; }

expect_status() {  # expect_status MEASURE STATUS WHAT: stops the bench when the run went wrong
  if [ "${1##* }" != "$2" ]; then
    echo "bench: $3 exited ${1##* }, not $2:" >&2
    cat "$work/last.err" >&2
    exit 1
  fi
}

point_at() {  # point_at FOLDER SITE: the update.txt a completed run deletes
  printf 'http://127.0.0.1:%s/%s/upinfor.html' "$port" "$2" > "$1/update.txt"
}

fresh_program() {  # fresh_program NAME SITE: a program folder pointing at a site
  local folder="$work/program-$1"
  rm -rf "$folder" && mkdir -p "$folder"
  point_at "$folder" "$2"
  echo "$folder"
}

updated() {  # updated PROGRAM_FOLDER WHAT: a completed update deletes update.txt
  [ -e "$1/update.txt" ] && { echo "bench: $2 did not complete" >&2; exit 1; }
  return 0
}

untouched() {  # untouched FOLDER WHAT: the current files are still the data's links
  if [ -n "$(find "$1" -type f ! -name update.txt -links 1 | head -n 1)" ]; then
    echo "bench: $2 replaced files that were current" >&2
    exit 1
  fi
}

# measure_current FOLDER SITE WHAT: a run on a folder whose files are all
# current already, checked to have completed and changed none of them.
measure_current() {
  local m
  point_at "$1" "$2"
  m=$(measure "$update" --headless --answer yes --program-folder "$1")
  expect_status "$m" 0 "$3"
  updated "$1" "$3"
  untouched "$1" "$3"
  echo "$m"
}

curl_config() {  # the URLs of a site, fetched by one curl process
  local site=$1 target=$2
  rm -rf "$target" && mkdir -p "$target"
  (cd "$work/maker-$site/放要更新的文件" && find . -type f ! -name upinfor.html | sort) |
    while read -r f; do
      printf 'url = "http://127.0.0.1:%s/%s/%s"\noutput = "%s/%s"\n' "$port" "$site" "${f#./}" "$target" "$(basename "$f")"
    done > "$work/curl-$site.cfg"
  echo "$work/curl-$site.cfg"
}

# --- 500 files of 4 KiB over a link with a 50 ms round trip -------------------
# nginx behind bench/delay_relay, in plain HTTP/1.1 and over TLS with HTTP/2
# (a self-signed certificate for localhost, trusted through SSL_CERT_FILE and
# curl's --cacert).
relay_pids=()
stop_servers() {
  local pid
  for pid in "${relay_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_nginx "$work/nginx"
  stop_nginx "$work/nginx-tls"
}

# start_relay UPSTREAM_PORT VARIABLE [ONE_WAY_MS [KBIT_PER_SECOND]]: a relay
# (25 ms each way, no rate cap by default), its port into VARIABLE.
start_relay() {
  local out="$work/relay-$2.port"
  "$build_dir/bench/delay_relay" "$1" "${3:-25}" ${4:+"$4"} > "$out" &
  relay_pids+=($!)
  while [ ! -s "$out" ]; do sleep 0.05; done
  printf -v "$2" '%s' "$(head -n 1 "$out")"
}

publish_delayed_link() {
  mkdir -p "$work/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" 2>/dev/null
  tls_port=$(start_nginx "$work/www" "$work/nginx-tls" "keepalive_requests 100000;
    ssl_certificate $work/tls/cert.pem; ssl_certificate_key $work/tls/key.pem;" "ssl http2")
  start_relay "$port" relay_http
  start_relay "$tls_port" relay_tls
  local scheme site base
  for scheme in http https; do
    site=tiny-$scheme
    mkdir -p "$work/maker-$site/放要更新的文件"
    cp -al "$data/tiny/." "$work/maker-$site/放要更新的文件/"
    ln -s "$work/maker-$site/放要更新的文件" "$work/www/$site"
    base="http://127.0.0.1:$relay_http/$site"
    [ "$scheme" = https ] && base="https://localhost:$relay_tls/$site"
    "$update" --make --program-folder "$work/maker-$site" --url "$base" >/dev/null
    (cd "$work/maker-$site/放要更新的文件" && find . -type f ! -name upinfor.html | sort) |
      while read -r f; do
        printf 'url = "%s/%s"\noutput = "%s/%s"\n' "$base" "${f#./}" "$work/curl-$site-out" "${f#./}"
      done > "$work/curl-$site.cfg"
  done
}

bench_delayed_link() {
  publish_delayed_link
  local ours_h1="" ref_h1="" ours_h2="" ref_h2="" program m
  for ((i = 1; i <= rounds; i++)); do
    echo "bench: delayed link, round $i of $rounds" >&2
    program=$(fresh_program tiny-http tiny-http)
    printf 'http://127.0.0.1:%s/tiny-http/upinfor.html' "$relay_http" > "$program/update.txt"
    m=$(measure "$update" --headless --answer yes --program-folder "$program")
    expect_status "$m" 0 "the 500 x 4 KiB update over HTTP/1.1"
    updated "$program" "the 500 x 4 KiB update over HTTP/1.1"
    ours_h1+="$(seconds "$m")"$'\n'
    rm -rf "$program" "$work/curl-tiny-http-out" && mkdir -p "$work/curl-tiny-http-out"
    m=$(measure curl -s --parallel --parallel-max "$parallel_connections" -K "$work/curl-tiny-http.cfg")
    expect_status "$m" 0 "curl --parallel over HTTP/1.1"
    ref_h1+="$(seconds "$m")"$'\n'

    program=$(fresh_program tiny-https tiny-https)
    printf 'https://localhost:%s/tiny-https/upinfor.html' "$relay_tls" > "$program/update.txt"
    m=$(SSL_CERT_FILE="$work/tls/cert.pem" measure "$update" --headless --answer yes --program-folder "$program")
    expect_status "$m" 0 "the 500 x 4 KiB update over HTTPS"
    updated "$program" "the 500 x 4 KiB update over HTTPS"
    ours_h2+="$(seconds "$m")"$'\n'
    rm -rf "$program" "$work/curl-tiny-https-out" && mkdir -p "$work/curl-tiny-https-out"
    m=$(measure curl -s --cacert "$work/tls/cert.pem" --http2 --parallel -K "$work/curl-tiny-https.cfg")
    expect_status "$m" 0 "curl --parallel over HTTP/2"
    ref_h2+="$(seconds "$m")"$'\n'
    rm -rf "$work/curl-tiny-http-out" "$work/curl-tiny-https-out"
  done
  add_row 6 "update run, 500 files of 4 KiB, 50 ms round trip (s)" "$ours_h1" "$ref_h1" \
    "$(ratios_of "$ours_h1" "$ref_h1")" max 1.1 "<= 1.1x curl --parallel-max $parallel_connections"
  add_row 6 "the same over HTTPS, HTTP/2 (s)" "$ours_h2" "$ref_h2" "$(ratios_of "$ours_h2" "$ref_h2")" \
    max 1.1 "<= 1.1x curl --parallel (multiplexing)"
  add_row 6 "the same over HTTPS, HTTP/2, against our HTTP/1.1 run (s)" "$ours_h2" "$ours_h1" \
    "$(ratios_of "$ours_h2" "$ours_h1")" max 0.5 "<= 0.5x our HTTP/1.1 run"
}

# --- the in-process rows (Google Benchmark) ------------------------------------
bench_value() {  # bench_value CSV NAME: the real time of each repetition
  awk -F, -v n="\"$2/real_time\"" '$1 == n {printf "%.1f\n", $3}' <<< "$1"
}

bench_in_process() {
  local out read_ms crc_ms
  # CRC-32 of the 1 GiB file in page cache against plain 1 MiB reads.
  cat "$data/big.bin" > /dev/null
  out=$(UPDATE_BENCH_FILE="$data/big.bin" "$build_dir/bench/checksum_bench" --benchmark_repetitions="$rounds" \
    --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null)
  read_ms=$(bench_value "$out" BM_ReadOnly)
  crc_ms=$(bench_value "$out" BM_FileCRC32)
  add_row 5 "FileCRC32 of 1 GiB (ms)" "$crc_ms" "$read_ms" "$(ratios_of "$read_ms" "$crc_ms")" \
    min 0.8 ">= 0.8 of read throughput"

  # The manifest stage against PCRE2-JIT with patterns compiled once, and its
  # growth with the entries.
  out=$("$build_dir/bench/manifest_bench" --benchmark_filter='BM_(ManifestStage|Pcre2Reference)/' \
    --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null)
  local ours5 ours50 ref50 ours500 ref500
  ours5=$(bench_value "$out" BM_ManifestStage/5000)
  ours50=$(bench_value "$out" BM_ManifestStage/50000)
  ref50=$(bench_value "$out" BM_Pcre2Reference/50000)
  ours500=$(bench_value "$out" BM_ManifestStage/500000)
  ref500=$(bench_value "$out" BM_Pcre2Reference/500000)
  add_row 1 "manifest stage, 50,000 entries (ms)" "$ours50" "$ref50" "$(ratios_of "$ours50" "$ref50")" \
    max 1.5 "<= 1.5x PCRE2-JIT"
  add_row 1 "manifest stage, 50,000 vs 5,000 entries (ms)" "$ours50" "$ours5" "$(ratios_of "$ours50" "$ours5")" \
    max 11 "<= 11x the time"
  if [ -n "$ours500" ] && [ -n "$ref500" ]; then
    # At that size the page no longer fits the caches: the reference slows
    # down too, so the stage is also set beside it there.
    add_row 1 "manifest stage, 500,000 entries (ms)" "$ours500" "$ref500" "$(ratios_of "$ours500" "$ref500")" \
      max 1.5 "<= 1.5x PCRE2-JIT"
  fi
  if [ -n "$ours500" ]; then
    add_row 1 "manifest stage, 500,000 vs 50,000 entries (ms)" "$ours500" "$ours50" "$(ratios_of "$ours500" "$ours50")" \
      max 11 "<= 11x the time"
  else
    add_skipped 1 "manifest stage, 500,000 vs 50,000 entries" "<= 11x the time" \
      "manifest_bench has no BM_ManifestStage/500000"
  fi
}

# --- the whole-process rows ----------------------------------------------------
bench_processes() {
  local small_cfg medium_cfg big_cfg
  small_cfg=$(curl_config small "$work/curl-small-out")
  medium_cfg=$(curl_config medium "$work/curl-medium-out")
  big_cfg=$(curl_config big "$work/curl-big-out")
  local has_connections=no has_parallel=no
  "$update" --help 2>&1 | grep -q -- '--connections' && has_connections=yes
  curl --help all 2>/dev/null | grep -q -- '--parallel-max' && has_parallel=yes

  # Program folders whose files are all current already: the published
  # files (made once, linked to the data: such a run replaces none of them)
  # and update.txt, written again before each run.
  local current_big current_small
  current_big=$(fresh_program current-big big)
  ln "$data/big.bin" "$current_big/big.bin"
  current_small=$(fresh_program current-small small)
  cp -al "$data/small/." "$current_small/"
  local small_files=("$current_small"/f*)
  cat "$data/big.bin" "${small_files[@]}" "$data/medium"/* > /dev/null

  local one_small="" par_small="" ref_small="" par_medium="" ref_medium="" peak_medium=""
  local ours_big="" ref_big="" peak_big="" cur_big="" cat_big="" peak_cur_big="" cur_small="" cat_small=""
  local peak_cur_small="" ours_install="" ref_install=""
  for ((i = 1; i <= rounds; i++)); do
    echo "bench: round $i of $rounds" >&2
    local program m
    # 5,000 files of 4 KiB: the whole update run on one connection, and on
    # the default connections, against one curl process.
    if [ "$has_connections" = yes ]; then
      program=$(fresh_program small small)
      m=$(measure "$update" --headless --answer yes --connections 1 --program-folder "$program")
      expect_status "$m" 0 "the small update on one connection"
      updated "$program" "the small update on one connection"
      one_small+="$(seconds "$m")"$'\n'
    fi
    program=$(fresh_program small small)
    m=$(measure "$update" --headless --answer yes --program-folder "$program")
    expect_status "$m" 0 "the small update"
    updated "$program" "the small update"
    par_small+="$(seconds "$m")"$'\n'
    rm -rf "$program" "$work/curl-small-out" && mkdir -p "$work/curl-small-out"
    m=$(measure curl -s -K "$small_cfg")
    expect_status "$m" 0 "curl -K (small files)"
    ref_small+="$(seconds "$m")"$'\n'
    rm -rf "$work/curl-small-out"

    # 200 files of 5 MiB on the default connections against curl --parallel.
    if [ "$has_parallel" = yes ]; then
      program=$(fresh_program medium medium)
      m=$(measure "$update" --headless --answer yes --program-folder "$program")
      expect_status "$m" 0 "the 200 x 5 MiB update"
      updated "$program" "the 200 x 5 MiB update"
      par_medium+="$(seconds "$m")"$'\n'
      peak_medium+="$(peak_kb "$m")"$'\n'
      rm -rf "$program" "$work/curl-medium-out" && mkdir -p "$work/curl-medium-out"
      m=$(measure curl -s --parallel --parallel-max "$parallel_connections" -K "$medium_cfg")
      expect_status "$m" 0 "curl --parallel (200 x 5 MiB)"
      ref_medium+="$(seconds "$m")"$'\n'
      rm -rf "$work/curl-medium-out"
    fi

    # One file of 1 GiB: the update run against curl -o.
    program=$(fresh_program big big)
    m=$(measure "$update" --headless --answer yes --program-folder "$program")
    expect_status "$m" 0 "the big update"
    updated "$program" "the big update"
    ours_big+="$(seconds "$m")"$'\n'
    peak_big+="$(peak_kb "$m")"$'\n'
    rm -rf "$program" "$work/curl-big-out" && mkdir -p "$work/curl-big-out"
    m=$(measure curl -s -K "$big_cfg")
    expect_status "$m" 0 "curl -o (1 GiB)"
    ref_big+="$(seconds "$m")"$'\n'
    rm -rf "$work/curl-big-out"

    # Everything current already (nothing to fetch) against cat of the same bytes.
    m=$(measure_current "$current_big" big "the update of a current 1 GiB file")
    cur_big+="$(seconds "$m")"$'\n'
    peak_cur_big+="$(peak_kb "$m")"$'\n'
    m=$(measure cat "$current_big/big.bin")
    cat_big+="$(seconds "$m")"$'\n'
    m=$(measure_current "$current_small" small "the update of 5,000 current files")
    cur_small+="$(seconds "$m")"$'\n'
    peak_cur_small+="$(peak_kb "$m")"$'\n'
    m=$(measure cat "${small_files[@]}")
    cat_small+="$(seconds "$m")"$'\n'

    # The install step alone (a manifest without entries, everything staged)
    # against cp -r of the same tree.
    program=$(fresh_program install empty)
    mkdir -p "$program/updatesoftranddict/files"
    cp -al "$data/small/." "$program/updatesoftranddict/files/"
    ln "$data/big.bin" "$program/updatesoftranddict/big.bin"
    m=$(measure "$update" --headless --answer yes --program-folder "$program")
    expect_status "$m" 0 "the install step"
    ours_install+="$(seconds "$m")"$'\n'
    rm -rf "$work/cp-target" && mkdir -p "$work/cp-target"
    m=$(measure cp -r "$data/small" "$data/big.bin" "$work/cp-target/")
    ref_install+="$(seconds "$m")"$'\n'
    rm -rf "$program" "$work/cp-target"
  done

  if [ "$has_connections" = yes ]; then
    add_row 2 "update run, 5,000 files of 4 KiB, --connections 1 (s)" "$one_small" "$ref_small" \
      "$(ratios_of "$one_small" "$ref_small")" max 1.3 "<= 1.3x one curl -K process"
  else
    add_skipped 2 "update run, 5,000 files of 4 KiB, --connections 1" "<= 1.3x one curl -K process" \
      "this build's update has no --connections"
  fi
  add_row 3 "update run, 5,000 files of 4 KiB, default connections (s)" "$par_small" "$ref_small" \
    "$(ratios_of "$par_small" "$ref_small")" max 0.5 "<= 0.5x one curl -K process"
  if [ "$has_parallel" = yes ]; then
    add_row 3 "update run, 200 files of 5 MiB, default connections (s)" "$par_medium" "$ref_medium" \
      "$(ratios_of "$ref_medium" "$par_medium")" min 0.9 \
      ">= 0.9 of curl --parallel-max $parallel_connections throughput; peak < 64 MiB" "$peak_medium" "$peak_limit_kb"
  else
    add_skipped 3 "update run, 200 files of 5 MiB, default connections" ">= 0.9 of curl --parallel throughput" \
      "this curl has no --parallel"
  fi
  add_row 4 "all current, one file of 1 GiB (s)" "$cur_big" "$cat_big" "$(ratios_of "$cur_big" "$cat_big")" \
    max 1.0 "<= 1.0x cat" "$peak_cur_big"
  add_row 4 "all current, 5,000 files of 4 KiB (s)" "$cur_small" "$cat_small" "$(ratios_of "$cur_small" "$cat_small")" \
    max 1.0 "<= 1.0x cat" "$peak_cur_small"
  add_row 5 "update run, one file of 1 GiB (s)" "$ours_big" "$ref_big" "$(ratios_of "$ref_big" "$ours_big")" \
    min 0.9 ">= 0.9 of curl -o throughput; peak < 64 MiB" "$peak_big" "$peak_limit_kb"
  add_row 5 "install step, 1 GiB + 5,000 files (s)" "$ours_install" "$ref_install" \
    "$(ratios_of "$ours_install" "$ref_install")" max 1.3 "<= 1.3x cp -r"
}

prepare_data
publish_sites
if wanted in_process; then bench_in_process; fi
if wanted processes; then bench_processes; fi
if wanted delayed_link; then bench_delayed_link; fi
if wanted patches; then bench_patches; fi
print_table "$csv" "$rounds" "1 MiB read() loop, PCRE2-JIT (patterns compiled once), one curl -K process, curl --parallel (through the same 50 ms relay for goal 6), curl -o, cat, cp -r, zstd -19 --long --patch-from and zstd -d --patch-from (goal 7), curl --parallel of the changed files through the same shaped relay (goal 8)"
print_missed
