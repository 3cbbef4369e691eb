#!/usr/bin/env bash
# Runs libFuzzer targets for a while each and prints what each run did.
# usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]   (targets: all by default)
# New inputs go to BUILD_DIR/fuzz-corpus/TARGET (the tree's seeds are only
# read), crash inputs to BUILD_DIR/fuzz-crashes/TARGET; the logs to
# BUILD_DIR/fuzz-logs. Exit status 1 when a target crashed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$1
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(manifest text_decoding cookie gzip url_encoding search regexp command_line)
fi

mkdir -p "$build_dir/fuzz-logs"
printf '%-14s %12s %8s %7s %7s %8s  %s\n' target executions seconds cov ft corpus crashes
failed=0
for t in "${targets[@]}"; do
  corpus="$build_dir/fuzz-corpus/$t" crashes="$build_dir/fuzz-crashes/$t" log="$build_dir/fuzz-logs/$t.log"
  mkdir -p "$corpus" "$crashes"
  inputs=("$corpus" "$here/corpus/$t")
  [ -d "$here/regressions/$t" ] && inputs+=("$here/regressions/$t")
  status=0
  start=$(date +%s)
  # A unit slower than the timeout counts as a finding.
  "$build_dir/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${inputs[@]}" > "$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  found=$(find "$crashes" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    failed=1
    note="$found kept in $crashes (log: $log)"
  else
    note=$found
  fi
  printf '%-14s %12s %8s %7s %7s %8s  %s\n' "$t" "${execs:-?}" "$elapsed" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$note"
  if [ "$status" -ne 0 ]; then
    grep -E 'ERROR|property failed|SUMMARY|Test unit written' "$log" | head -5 >&2 || true
  fi
done
exit "$failed"
