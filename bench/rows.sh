# shellcheck shell=bash
# The rows of bench/run.sh: per-round values in, one table row out with the
# median (min..max) of ours, of the reference and of their ratio, the goal and
# whether the median meets it. Sourced, not run. Values are given as one line
# per round, in round order, so that each ratio pairs the same round.

declare -a rows=()    # "GOAL#|name|ours|reference|ratio|goal|met|peak KiB"
declare -a missed=()  # one line per goal missed or not measured

median() { sort -g | awk '{a[NR]=$1} END {if (NR==0) {print "nan"; exit} print a[int((NR+1)/2)]}'; }
minmax() { sort -g | awk 'NR==1{min=$1} {max=$1} END {printf "%s..%s", min, max}'; }
summary() {  # summary < VALUES: "median (min..max)"
  local v
  v=$(grep -v '^$')
  printf '%s (%s)' "$(median <<< "$v")" "$(minmax <<< "$v")"
}

ratios_of() {  # ratios_of A B: A/B for each round
  paste <(grep -v '^$' <<< "$1") <(grep -v '^$' <<< "$2") | awk '{printf "%.3f\n", $1/$2}'
}

# add_row GOAL# NAME OURS REFERENCE RATIOS SENSE LIMIT GOAL_TEXT [PEAKS PEAK_LIMIT_KB]
# SENSE "max": the median ratio must be <= LIMIT; "min": >= LIMIT. PEAKS, when
# given, are ours in KiB: the highest must stay below PEAK_LIMIT_KB (or "-"
# for none: the peak is only reported).
add_row() {
  local goal=$1 name=$2 ours=$3 ref=$4 ratios=$5 sense=$6 limit=$7 text=$8 peaks=${9:-} peak_limit=${10:--}
  local r peak=- met=yes
  r=$(median <<< "$ratios")
  if awk -v r="$r" -v l="$limit" -v s="$sense" 'BEGIN{exit !((s=="max" && r>l) || (s=="min" && r<l))}'; then
    met=NO
    missed+=("$goal. $name: ratio $r, goal $text ($(awk -v r="$r" -v l="$limit" 'BEGIN{d=(r>l)?r/l-1:1-r/l; printf "%.0f%% %s", d*100, (r>l)?"over":"short"}'))")
  fi
  if [ -n "$peaks" ]; then
    peak=$(grep -v '^$' <<< "$peaks" | sort -g | tail -n 1)
    if [ "$peak_limit" != - ] && [ "$peak" -ge "$peak_limit" ]; then
      met=NO
      missed+=("$goal. $name: peak RSS $peak KiB, goal < $peak_limit KiB")
    fi
  fi
  rows+=("$goal|$name|$(summary <<< "$ours")|$(summary <<< "$ref")|$r ($(minmax <<< "$ratios"))|$text|$met|$peak")
}

add_skipped() {  # add_skipped GOAL# NAME GOAL_TEXT WHY
  rows+=("$1|$2|-|-|-|$3|not measured|-")
  missed+=("$1. $2: not measured: $4")
}

# The table, in the order of the goals, on stdout and as CSV in FILE.
print_table() {  # print_table CSV_FILE ROUNDS REFERENCES_TEXT
  local csv=$1 goal name ours ref ratio text met peak
  echo "goal,row,ours median (min..max),reference median (min..max),ratio median (min..max),goal text,met,peak RSS KiB" > "$csv"
  printf '\n| # | what | ours: median (min..max) | reference: median (min..max) | ratio | goal | met | peak RSS KiB |\n'
  printf '|---|---|---|---|---|---|---|---|\n'
  while IFS='|' read -r goal name ours ref ratio text met peak; do
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$goal" "$name" "$ours" "$ref" "$ratio" "$text" "$met" "$peak"
    printf '%s,"%s","%s","%s","%s","%s",%s,%s\n' "$goal" "$name" "$ours" "$ref" "$ratio" "$text" "$met" "$peak" >> "$csv"
  done < <(printf '%s\n' "${rows[@]}" | sort -t '|' -k1,1n -s)
  printf '\n%s round(s), interleaved; references: %s.\nCSV: %s\n' "$2" "$3" "$csv"
}

print_missed() {
  if [ ${#missed[@]} -eq 0 ]; then
    printf '\nEvery goal met.\n'
  else
    printf '\nGoals missed:\n'
    printf -- '- %s\n' "${missed[@]}" | sort -s -k2,2n
  fi
}
