# Programs with DWARF 2 line information for the line-lookup tests, built by
# clang-19 and linked by ld.lld-19 in ARM and Thumb code, unoptimised and
# optimised, in both byte orders, each with llvm-addr2line-19's answers for
# every instruction address; and programs whose units are DWARF 4, alone and
# linked with a DWARF 2 unit.  Objects built with -ffunction-sections are
# linked with a map, which gives each code section's address in the program
# llvm-addr2line-19 answers for.  Two programs are also stripped of their
# debugging information, which goes to a separate file their
# ".zyx_debuglink" names.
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
set(dwarf2_objlines ${PROGRAM_SOURCE_DIR}/objlines.sh)
foreach(variant arm_O0_le arm_O2_be thumb_O2_le thumb_O0_be)
  string(REPLACE "_" ";" parts ${variant})
  list(GET parts 0 code)
  list(GET parts 1 opt)
  list(GET parts 2 order)
  if(order STREQUAL le)
    set(triple arm-none-eabi)
  else()
    set(triple armeb-none-eabi)
  endif()
  if(code STREQUAL thumb)
    set(step 2)
  else()
    set(step 4)
  endif()
  set(base ${dwarf2_dir}/sections_${variant})
  dwarf2_compile(${base}.o ${dwarf2_lines} ${triple} -m${code} -${opt} -gdwarf-2 -ffunction-sections)
  add_custom_command(OUTPUT ${base}.elf ${base}.txt ${base}.sections
    COMMAND ${DWARF2_LLD} -Ttext=0x8000 -e _start -Map ${base}.map ${base}.o -o ${base}.elf
    COMMAND ${dwarf2_objlines} ${base}.map ${base}.elf ${step} ${base}
    DEPENDS ${base}.o ${dwarf2_objlines} VERBATIM)
  list(APPEND dwarf2_outputs ${base}.elf ${base}.txt ${base}.sections)
endforeach()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(dwarf2_debuglink ${PROGRAM_SOURCE_DIR}/../debuglink/debuglink.py)
foreach(variant arm_O2_le thumb_O2_be)
  string(REGEX MATCH "[a-z]+$" order ${variant})
  set(base ${dwarf2_dir}/lines_${variant})
  set(dir ${dwarf2_dir}/linked_${variant})
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${dir}/lines.dbg ${dir}/stripped.elf
    COMMAND ${ARM_OBJCOPY} --only-keep-debug ${base}.elf ${dir}/lines.dbg
    COMMAND ${Python3_EXECUTABLE} ${dwarf2_debuglink} ${dir}/lines.dbg ${order} ${dir}/link.bin
    COMMAND ${ARM_OBJCOPY} --strip-debug --add-section .zyx_debuglink=${dir}/link.bin ${base}.elf
            ${dir}/stripped.elf
    DEPENDS ${base}.elf ${dwarf2_debuglink} VERBATIM)
  list(APPEND dwarf2_outputs ${dir}/lines.dbg ${dir}/stripped.elf)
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
