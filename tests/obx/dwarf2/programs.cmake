# Programs with DWARF 2 line information for the line-lookup tests, built by
# clang-19 and linked by ld.lld-19 in ARM and Thumb code, unoptimised and
# optimised, in both byte orders, each with llvm-addr2line-19's answers for
# every instruction address; and programs whose units are DWARF 4, alone and
# linked with a DWARF 2 unit.
find_program(DWARF2_CLANG clang-19 REQUIRED)
find_program(DWARF2_LLD ld.lld-19 REQUIRED)
find_program(DWARF2_NM llvm-nm-19 REQUIRED)

set(dwarf2_dir ${ARM_PROGRAM_DIR}/dwarf2)
file(MAKE_DIRECTORY ${dwarf2_dir})
set(dwarf2_outputs)
set(dwarf2_lines ${PROGRAM_SOURCE_DIR}/lines.c)
set(dwarf2_other ${PROGRAM_SOURCE_DIR}/other.c)
set(dwarf2_expect ${PROGRAM_SOURCE_DIR}/addr2line.sh)

function(dwarf2_compile out source triple)
  add_custom_command(OUTPUT ${out}
    COMMAND ${DWARF2_CLANG} --target=${triple} -march=armv5te -mfloat-abi=soft -ffreestanding -nostdlib
            -fno-unwind-tables -fno-asynchronous-unwind-tables ${ARGN} -c ${source} -o ${out}
    DEPENDS ${source} WORKING_DIRECTORY ${dwarf2_dir} VERBATIM)
endfunction()

foreach(order le be)
  if(order STREQUAL le)
    set(triple arm-none-eabi)
  else()
    set(triple armeb-none-eabi)
  endif()
  foreach(code arm thumb)
    if(code STREQUAL thumb)
      set(code_flag -mthumb)
      set(step 2)
    else()
      set(code_flag -marm)
      set(step 4)
    endif()
    foreach(opt O0 O2)
      set(base ${dwarf2_dir}/lines_${code}_${opt}_${order})
      dwarf2_compile(${base}.o ${dwarf2_lines} ${triple} ${code_flag} -${opt} -gdwarf-2)
      add_custom_command(OUTPUT ${base}.elf ${base}.txt ${base}.nm
        COMMAND ${DWARF2_LLD} -Ttext=0x8000 -e _start ${base}.o -o ${base}.elf
        COMMAND ${dwarf2_expect} ${base}.elf ${step} ${base}.txt
        COMMAND sh -c "${DWARF2_NM} ${base}.elf > ${base}.nm"
        DEPENDS ${base}.o ${dwarf2_expect} VERBATIM)
      list(APPEND dwarf2_outputs ${base}.elf ${base}.txt ${base}.nm)
    endforeach()
  endforeach()
  set(base ${dwarf2_dir}/mixed_${order})
  dwarf2_compile(${base}_v4.o ${dwarf2_lines} ${triple} -marm -O0 -gdwarf-4)
  dwarf2_compile(${base}_v2.o ${dwarf2_other} ${triple} -marm -O0 -gdwarf-2)
  add_custom_command(OUTPUT ${base}.elf ${base}_v4.elf ${base}.txt
    COMMAND ${DWARF2_LLD} -Ttext=0x8000 -e _start ${base}_v4.o ${base}_v2.o -o ${base}.elf
    COMMAND ${DWARF2_LLD} -Ttext=0x8000 -e _start ${base}_v4.o -o ${base}_v4.elf
    COMMAND ${dwarf2_expect} ${base}.elf 4 ${base}.txt
    DEPENDS ${base}_v4.o ${base}_v2.o ${dwarf2_expect} VERBATIM)
  list(APPEND dwarf2_outputs ${base}.elf ${base}_v4.elf ${base}.txt)
endforeach()
add_custom_target(dwarf2_fixtures DEPENDS ${dwarf2_outputs})
add_dependencies(arm_programs dwarf2_fixtures)

# The hand-made DWARF 2 of crafted.s, assembled by llvm-mc-19 and linked.
find_program(DWARF2_MC llvm-mc-19 REQUIRED)
set(dwarf2_crafted)
foreach(order le be)
  if(order STREQUAL le)
    set(triple armv5te-none-eabi)
  else()
    set(triple armebv5te-none-eabi)
  endif()
  set(base ${dwarf2_dir}/crafted_${order})
  add_custom_command(OUTPUT ${base}.elf
    COMMAND ${DWARF2_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/crafted.s -o ${base}.o
    COMMAND ${DWARF2_LLD} -Ttext=0x8000 -e _start ${base}.o -o ${base}.elf
    DEPENDS ${PROGRAM_SOURCE_DIR}/crafted.s VERBATIM)
  list(APPEND dwarf2_crafted ${base}.elf)
endforeach()
add_custom_target(dwarf2_crafted_fixtures DEPENDS ${dwarf2_crafted})
add_dependencies(arm_programs dwarf2_crafted_fixtures)
