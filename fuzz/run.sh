#!/usr/bin/env bash
# Runs libFuzzer targets for a while each and prints what each run did.
# usage: fuzz/run.sh [-j JOBS] BUILD_DIR SECONDS [TARGET...]
#   JOBS targets run at a time (1 by default); all targets by default.
# New inputs go to BUILD_DIR/fuzz-corpus/TARGET (the tree's seeds are only
# read), crash inputs to BUILD_DIR/fuzz-crashes/TARGET; the logs to
# BUILD_DIR/fuzz-logs. Exit status 1 when a target crashed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=1
if [ "${1:-}" = -j ]; then
  jobs=$2
  shift 2
fi
build_dir=$1
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(manifest manifest_fields text_decoding cookie gzip url_encoding search regexp command_line signed_page)
fi
logs="$build_dir/fuzz-logs"
mkdir -p "$logs"

# One target's run; its row of the table goes to $logs/TARGET.row.
fuzz_one() {
  local t=$1
  local corpus="$build_dir/fuzz-corpus/$t" crashes="$build_dir/fuzz-crashes/$t" log="$logs/$t.log"
  mkdir -p "$corpus" "$crashes"
  local inputs=("$corpus" "$here/corpus/$t")
  [ -d "$here/regressions/$t" ] && inputs+=("$here/regressions/$t")
  local status=0 start=$SECONDS
  # A unit slower than the timeout counts as a finding.
  "$build_dir/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${inputs[@]}" > "$log" 2>&1 || status=$?
  local elapsed=$((SECONDS - start))
  local execs last cov ft corp found note
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  # A slow unit (over 10 s, kept by libFuzzer) is no finding: a busy machine makes them.
  found=$(find "$crashes" -type f ! -name 'slow-unit-*' | wc -l)
  note=$found
  [ "$status" -ne 0 ] && note="$found kept in $crashes (log: $log)"
  printf '%-14s %12s %8s %7s %7s %8s  %s\n' "$t" "${execs:-?}" "$elapsed" "${cov:-?}" "${ft:-?}" "${corp:-?}" \
    "$note" > "$logs/$t.row"
  return "$status"
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

printf '%-14s %12s %8s %7s %7s %8s  %s\n' target executions seconds cov ft corpus crashes
for t in "${targets[@]}"; do
  cat "$logs/$t.row"
  if grep -q 'kept in' "$logs/$t.row"; then
    grep -E 'ERROR|property failed|SUMMARY|Test unit written' "$logs/$t.log" | head -5 >&2 || true
  fi
done
exit "$failed"
