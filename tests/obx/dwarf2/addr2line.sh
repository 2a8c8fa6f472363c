#!/bin/sh
# Writes llvm-addr2line's answers (-a -f -i) for every instruction address of
# a program's .text, one instruction every STEP bytes: addr2line.sh ELF STEP OUT.
set -e
elf=$1
step=$2
out=$3
range=$(llvm-readelf-19 -S "$elf" | sed -n 's/^.*\] \.text  *[A-Z]*  *\([0-9a-f]*\) [0-9a-f]* \([0-9a-f]*\) .*$/\1 \2/p')
set -- $range
a=$((0x$1))
end=$((a + 0x$2))
while [ "$a" -lt "$end" ]; do
  printf '0x%x\n' "$a"
  a=$((a + step))
done | llvm-addr2line-19 -a -f -i -e "$elf" > "$out"
