#!/usr/bin/env bash
# ./dev bench: measures each speed and memory goal of the project against a
# well-known reference in the same run, interleaved over several rounds, and
# prints one table (also written as CSV). Usage: bench/run.sh BUILD_DIR
set -euo pipefail

build_dir=$(cd "$1" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${UPDATE_BENCH_ROUNDS:-5}
data="$build_dir/bench-data"
work="$build_dir/bench-work"
update="$build_dir/app/update"
csv="$build_dir/bench-results.csv"
# shellcheck source=../testing/nginx.sh
source "$root/testing/nginx.sh"

# --- data, made once and kept under the build folder ---------------------------
prepare_data() {
  mkdir -p "$data"
  if [ ! -s "$data/big.bin" ] || [ "$(stat -c %s "$data/big.bin")" -ne $((1 << 30)) ]; then
    echo "bench: making a 1 GiB file" >&2
    head -c $((1 << 30)) /dev/urandom > "$data/big.bin"
  fi
  if [ ! -d "$data/small" ] || [ "$(find "$data/small" -type f | wc -l)" -ne 5000 ]; then
    echo "bench: making 5,000 files of 4 KiB" >&2
    rm -rf "$data/small" && mkdir -p "$data/small"
    head -c $((5000 * 4096)) /dev/urandom | (cd "$data/small" && split -b 4096 -a 4 -d - f)
  fi
}

# Three published folders, each a maker's 放要更新的文件 served below /NAME/.
publish_sites() {
  rm -rf "$work" && mkdir -p "$work/www"
  for site in small big empty; do mkdir -p "$work/maker-$site/放要更新的文件"; done
  cp -al "$data/small/." "$work/maker-small/放要更新的文件/"
  ln "$data/big.bin" "$work/maker-big/放要更新的文件/big.bin"
  for site in small big empty; do ln -s "$work/maker-$site/放要更新的文件" "$work/www/$site"; done
  port=$(start_nginx "$work/www" "$work/nginx" "keepalive_requests 100000;")
  trap 'stop_nginx "$work/nginx"' EXIT
  for site in small big empty; do
    "$update" --make --program-folder "$work/maker-$site" --url "http://127.0.0.1:$port/$site" >/dev/null
  done
}

# Seconds and peak resident kilobytes of a command, as "SECONDS KB".
measure() {
  local out
  out=$(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)
  echo "$out"
}

fresh_program() {  # fresh_program NAME SITE: a program folder pointing at a site
  local folder="$work/program-$1"
  rm -rf "$folder" && mkdir -p "$folder"
  printf 'http://127.0.0.1:%s/%s/upinfor.html' "$port" "$2" > "$folder/update.txt"
  echo "$folder"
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

# --- the rows --------------------------------------------------------------------
declare -a rows=()
add_row() {  # add_row NAME OURS REFERENCE RATIO GOAL MET PEAK_KB
  rows+=("$1|$2|$3|$4|$5|$6|$7")
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR==0) {print "nan"; exit} m=int((NR+1)/2); print a[m]}'; }
minmax() { sort -g | awk 'NR==1{min=$1} {max=$1} END {printf "%s..%s", min, max}'; }
summary() { local v; v=$(cat); printf '%s (%s)' "$(echo "$v" | median)" "$(echo "$v" | minmax)"; }

bench_in_process() {
  local csv_out
  # CRC-32 of the 1 GiB file in page cache against plain 1 MiB reads.
  cat "$data/big.bin" > /dev/null
  csv_out=$(UPDATE_BENCH_FILE="$data/big.bin" "$build_dir/bench/checksum_bench" --benchmark_repetitions="$rounds" \
    --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null)
  local read_ms crc_ms
  read_ms=$(echo "$csv_out" | awk -F, '/^"BM_ReadOnly\/real_time",/ {print $3}')
  crc_ms=$(echo "$csv_out" | awk -F, '/^"BM_FileCRC32\/real_time",/ {print $3}')
  local r c ratios
  ratios=$(paste <(echo "$read_ms") <(echo "$crc_ms") | awk '{printf "%.3f\n", $1/$2}')
  r=$(echo "$ratios" | median)
  add_row "FileCRC32 of 1 GiB (ms)" "$(echo "$crc_ms" | summary)" "$(echo "$read_ms" | summary)" \
    "$r ($(echo "$ratios" | minmax))" ">= 0.8 of read throughput" "$(awk -v r="$r" 'BEGIN{print (r>=0.8)?"yes":"NO"}')" "-"

  # Manifest stage on 5,000 and 50,000 entries against PCRE2-JIT with patterns compiled once.
  csv_out=$("$build_dir/bench/manifest_bench" --benchmark_repetitions="$rounds" \
    --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null)
  local ours50 ref50 ours5
  ours50=$(echo "$csv_out" | awk -F, '/^"BM_ManifestStage\/50000\/real_time",/ {print $3}')
  ref50=$(echo "$csv_out" | awk -F, '/^"BM_Pcre2Reference\/50000\/real_time",/ {print $3}')
  ours5=$(echo "$csv_out" | awk -F, '/^"BM_ManifestStage\/5000\/real_time",/ {print $3}')
  ratios=$(paste <(echo "$ours50") <(echo "$ref50") | awk '{printf "%.3f\n", $1/$2}')
  r=$(echo "$ratios" | median)
  add_row "manifest stage, 50,000 entries (ms)" "$(echo "$ours50" | summary)" "$(echo "$ref50" | summary)" \
    "$r ($(echo "$ratios" | minmax))" "<= 1.5x" "$(awk -v r="$r" 'BEGIN{print (r<=1.5)?"yes":"NO"}')" "-"
  ratios=$(paste <(echo "$ours50") <(echo "$ours5") | awk '{printf "%.3f\n", $1/$2}')
  r=$(echo "$ratios" | median)
  add_row "manifest stage, 10x the entries (ms)" "$(echo "$ours50" | summary)" "$(echo "$ours5" | summary) at 5,000" \
    "$r ($(echo "$ratios" | minmax))" "<= 11x the time" "$(awk -v r="$r" 'BEGIN{print (r<=11)?"yes":"NO"}')" "-"
}

bench_processes() {
  local small_cfg big_cfg
  small_cfg=$(curl_config small "$work/curl-small-out")
  big_cfg=$(curl_config big "$work/curl-big-out")
  local ours_small="" ref_small="" ours_big="" ref_big="" peak_big="" ours_install="" ref_install=""
  for ((i = 1; i <= rounds; i++)); do
    local program m
    # 5,000 files of 4 KiB: the whole update run against one curl process.
    program=$(fresh_program small small)
    m=$(measure "$update" --headless --answer yes --program-folder "$program")
    [ -e "$program/update.txt" ] && { echo "bench: the small update did not complete" >&2; exit 1; }
    ours_small+="${m%% *}"$'\n'
    rm -rf "$work/curl-small-out" && mkdir -p "$work/curl-small-out"
    m=$(measure curl -s -K "$small_cfg")
    ref_small+="${m%% *}"$'\n'

    # One file of 1 GiB: the update run against curl -o.
    program=$(fresh_program big big)
    m=$(measure "$update" --headless --answer yes --program-folder "$program")
    [ -e "$program/update.txt" ] && { echo "bench: the big update did not complete" >&2; exit 1; }
    ours_big+="${m%% *}"$'\n'
    peak_big+="${m##* }"$'\n'
    rm -rf "$program" "$work/curl-big-out" && mkdir -p "$work/curl-big-out"
    m=$(measure curl -s -K "$big_cfg")
    ref_big+="${m%% *}"$'\n'
    rm -rf "$work/curl-big-out"

    # The install step alone (a manifest without entries, everything staged)
    # against cp -r of the same tree.
    program=$(fresh_program install empty)
    mkdir -p "$program/updatesoftranddict/files"
    cp -al "$data/small/." "$program/updatesoftranddict/files/"
    ln "$data/big.bin" "$program/updatesoftranddict/big.bin"
    m=$(measure "$update" --headless --answer yes --program-folder "$program")
    ours_install+="${m%% *}"$'\n'
    rm -rf "$work/cp-target" && mkdir -p "$work/cp-target"
    m=$(measure cp -r "$data/small" "$data/big.bin" "$work/cp-target/")
    ref_install+="${m%% *}"$'\n'
    rm -rf "$program" "$work/cp-target"
  done
  local ratios r peak
  ratios=$(paste <(echo -n "$ours_small") <(echo -n "$ref_small") | awk '{printf "%.3f\n", $1/$2}')
  r=$(echo "$ratios" | median)
  add_row "update run, 5,000 files of 4 KiB (s)" "$(echo -n "$ours_small" | summary)" "$(echo -n "$ref_small" | summary)" \
    "$r ($(echo "$ratios" | minmax))" "<= 1.5x" "$(awk -v r="$r" 'BEGIN{print (r<=1.5)?"yes":"NO"}')" "-"
  ratios=$(paste <(echo -n "$ref_big") <(echo -n "$ours_big") | awk '{printf "%.3f\n", $1/$2}')
  r=$(echo "$ratios" | median)
  peak=$(echo -n "$peak_big" | sort -g | tail -n 1)
  add_row "update run, one file of 1 GiB (s)" "$(echo -n "$ours_big" | summary)" "$(echo -n "$ref_big" | summary)" \
    "$r ($(echo "$ratios" | minmax))" ">= 0.8 of curl's throughput; peak < 64 MiB" \
    "$(awk -v r="$r" -v p="$peak" 'BEGIN{print (r>=0.8 && p<65536)?"yes":"NO"}')" "$peak"
  ratios=$(paste <(echo -n "$ours_install") <(echo -n "$ref_install") | awk '{printf "%.3f\n", $1/$2}')
  r=$(echo "$ratios" | median)
  add_row "install step, 1 GiB + 5,000 files (s)" "$(echo -n "$ours_install" | summary)" "$(echo -n "$ref_install" | summary)" \
    "$r ($(echo "$ratios" | minmax))" "<= 1.3x" "$(awk -v r="$r" 'BEGIN{print (r<=1.3)?"yes":"NO"}')" "-"
}

print_table() {
  echo "row,ours median (min..max),reference median (min..max),ratio median (min..max),goal,met,peak RSS KiB" > "$csv"
  printf '\n| what | ours: median (min..max) | reference: median (min..max) | ratio | goal | met | peak RSS KiB |\n'
  printf '|---|---|---|---|---|---|---|\n'
  for row in "${rows[@]}"; do
    IFS='|' read -r name ours ref ratio goal met peak <<< "$row"
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$ours" "$ref" "$ratio" "$goal" "$met" "$peak"
    printf '"%s","%s","%s","%s","%s",%s,%s\n' "$name" "$ours" "$ref" "$ratio" "$goal" "$met" "$peak" >> "$csv"
  done
  printf '\n%s rounds; references: 1 MiB read() loop, PCRE2-JIT, curl (one process), curl -o, cp -r.\n' "$rounds"
  printf 'CSV: %s\n' "$csv"
}

prepare_data
publish_sites
bench_in_process
bench_processes
print_table
