#!/usr/bin/env bash
# Builds the interpreter benchmark against an older commit's simulator, so
# that bench/compare.py can set it against today's build:
#   bench/build-base.sh COMMIT DIR
#   bench/compare.py DIR/build build/release
# The commit's sources are exported to DIR/src and built as a g++ Release
# build in DIR/build; today's benchmark driver and program list replace the
# commit's own, so both builds run the same programs (ARM and Thumb) and print
# the same figures.  The commit must have the benchmark programs and the
# simulator's C interface the driver uses.
set -euo pipefail
commit=${1:?usage: bench/build-base.sh COMMIT DIR}
dir=${2:?usage: bench/build-base.sh COMMIT DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$dir/src" "$dir/build"
mkdir -p "$dir/src"
git -C "$here" archive "$commit" | tar -x -C "$dir/src"
cp "$here/bench/core.cpp" "$dir/src/bench/"
# Only the interpreter's programs: the other benchmarks' inputs need today's tree.
sed -n '1,/^endforeach/p' "$here/bench/programs.cmake" >"$dir/src/bench/programs.cmake"
cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$dir/build" --target bench_core run armprogs/hello.elf
