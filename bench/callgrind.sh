#!/usr/bin/env bash
# Counts, with callgrind, the host instructions the interpreter spends per
# simulated instruction on each benchmark set:
#   bench/callgrind.sh BUILD [SET...]      (sets: default v5te thumb)
# BUILD is a Release build directory with bench_core built.  The count
# includes loading the programs, which is small against the runs.
set -euo pipefail
build=${1:?usage: bench/callgrind.sh BUILD [SET...]}
shift
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(default v5te thumb)
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for set in "${sets[@]}"; do
  valgrind --tool=callgrind --callgrind-out-file="$work/$set.out" \
    "$build/bench/bench_core" "$set" >"$work/$set.txt" 2>"$work/$set.err"
  host=$(sed -n 's/^summary: //p' "$work/$set.out")
  simulated=$(awk '$2 == "total" { print $3 }' "$work/$set.txt")
  # The untimed warm-up run is simulated too.
  warmup=$(awk '$1 == "warm-up:" { print $2 }' "$work/$set.txt")
  awk -v set="$set" -v h="$host" -v s="$simulated" -v w="${warmup:-0}" 'BEGIN {
    printf "%-8s %14d host instructions / %12d simulated = %6.1f\n", set, h, s + w, h / (s + w) }'
done
