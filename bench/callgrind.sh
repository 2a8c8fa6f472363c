#!/usr/bin/env bash
# Counts, with callgrind, the host instructions the interpreter spends per
# simulated instruction on each benchmark set:
#   bench/callgrind.sh BUILD [SET...]      (sets: default v5te thumb)
# BUILD is a Release build directory with bench_core built.  The shorter
# programs (hash, memory, calls: about 16 million instructions a set) are
# counted, so a set takes a minute or two; the count includes loading them,
# which is small against the runs.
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
    "$build/bench/bench_core" "$set" hash memory calls >"$work/$set.txt" 2>"$work/$set.err"
  host=$(sed -n 's/^summary: //p' "$work/$set.out")
  simulated=$(awk '$2 == "total" { print $3 }' "$work/$set.txt")
  awk -v set="$set" -v h="$host" -v s="$simulated" 'BEGIN {
    printf "%-8s %14.0f host instructions / %12.0f simulated = %6.1f\n", set, h, s, h / s }'
done
