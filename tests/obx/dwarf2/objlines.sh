#!/bin/sh
# For an object built with -ffunction-sections and linked with a map:
# writes each code input section's name, linked address and size
# (OUT.sections) and llvm-addr2line's answers (-a -f -i) on the linked
# program for every instruction of those sections, one every STEP bytes
# (OUT.txt): objlines.sh MAP ELF STEP OUT.
set -e
map=$1
elf=$2
step=$3
out=$4
sed -n 's/^ *\([0-9a-f]*\) *[0-9a-f]* *\([0-9a-f]*\) *[0-9]* *[^ ]*:(\(\.text\.[^)]*\))$/\3 \1 \2/p' "$map" > "$out.sections"
while read -r name start size; do
  a=$((0x$start))
  end=$((a + 0x$size))
  while [ "$a" -lt "$end" ]; do
    printf '0x%x\n' "$a"
    a=$((a + step))
  done
done < "$out.sections" | llvm-addr2line-19 -a -f -i -e "$elf" > "$out.txt"
