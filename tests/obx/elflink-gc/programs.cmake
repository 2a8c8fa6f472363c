# Fixtures of section collection, both byte orders, from clang-19 with a
# section per function and per datum: gc.o (C: reachable and unreachable
# functions and data) and groups.o (C++: inline functions in COMDAT groups),
# each with ld.lld-19's --print-gc-sections list for the entry _start
# (gc.lld, groups.lld).  gc-eh.o (gc.c) and eh.o (C++ handlers) carry
# exception frames instead of index tables, with their lists (gc-eh.lld,
# eh.lld) and ld.lld-19 --eh-frame-hdr links on eh.ld with and without
# collection (eh-gc.elf, eh-all.elf).  chain0.o to chain3.o (llvm-mc-19, little-endian)
# hold a chain of 100,000 functions f0 to f100000, each in its own section
# and referring to the next, and one unreferenced section; frame-chain0.o
# to frame-chain3.o the same with functions g0 to g100000 that refer to the
# next only through their frame entries; personality.o (llvm-mc-19) with
# the personality only unreached code's CIE names, and ld.lld-19's list.
set(GC_FIXTURE_DIR ${ARM_PROGRAM_DIR}/elflink-gc)
set(gc_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
    set(emulation armelfb)
  else()
    set(triple arm-none-eabi)
    set(emulation armelf)
  endif()
  set(dir ${GC_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  set(cc ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -ffreestanding -fno-exceptions -funwind-tables
         -ffunction-sections -fdata-sections -c)
  set(cc_eh ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -ffreestanding -fdwarf-exceptions -funwind-tables
         -ffunction-sections -fdata-sections -c)
  set(lld ${ARM_LLD} -m ${emulation} -e _start --gc-sections --print-gc-sections)
  set(lld_hdr ${ARM_LLD} -m ${emulation} -e _start --eh-frame-hdr -T ${PROGRAM_SOURCE_DIR}/eh.ld)
  set(outputs gc.o gc.lld groups.o groups.lld gc-eh.o gc-eh.lld eh.o eh.lld eh-gc.elf eh-all.elf)
  list(TRANSFORM outputs PREPEND ${dir}/)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${cc} ${PROGRAM_SOURCE_DIR}/gc.c -o gc.o
    COMMAND ${cc} -std=c++17 ${PROGRAM_SOURCE_DIR}/groups.cpp -o groups.o
    COMMAND sh -c "\"$0\" \"$@\" > gc.lld" ${lld} gc.o -o gc.elf
    COMMAND sh -c "\"$0\" \"$@\" > groups.lld" ${lld} groups.o -o groups.elf
    COMMAND ${cc_eh} ${PROGRAM_SOURCE_DIR}/gc.c -o gc-eh.o
    COMMAND ${cc_eh} -std=c++17 ${PROGRAM_SOURCE_DIR}/eh.cpp -o eh.o
    COMMAND sh -c "\"$0\" \"$@\" > gc-eh.lld" ${lld} gc-eh.o -o gc-eh.elf
    COMMAND sh -c "\"$0\" \"$@\" > eh.lld" ${lld} eh.o -o eh.elf
    COMMAND ${lld_hdr} --gc-sections eh.o -o eh-gc.elf
    COMMAND ${lld_hdr} eh.o -o eh-all.elf
    WORKING_DIRECTORY ${dir}
    DEPENDS ${PROGRAM_SOURCE_DIR}/gc.c ${PROGRAM_SOURCE_DIR}/groups.cpp ${PROGRAM_SOURCE_DIR}/eh.cpp
            ${PROGRAM_SOURCE_DIR}/eh.ld
    COMMENT "Section collection: ${order} fixtures" VERBATIM)
  list(APPEND gc_outputs ${outputs})
endforeach()
find_program(GC_MC llvm-mc-19 REQUIRED)
set(dir ${GC_FIXTURE_DIR}/chain)
file(MAKE_DIRECTORY ${dir})
foreach(part IN ITEMS 0 1 2 3)
  math(EXPR first "${part} * 25000")
  set(last 0)
  if(part EQUAL 3)
    set(last 1)
  endif()
  add_custom_command(OUTPUT ${dir}/chain${part}.o
    COMMAND sh -c "awk -v first=${first} -v count=25000 -v last=${last} -f \"$0\" > chain${part}.s"
            ${PROGRAM_SOURCE_DIR}/chain.awk
    COMMAND ${GC_MC} -triple=armv5te-none-eabi -filetype=obj chain${part}.s -o chain${part}.o
    WORKING_DIRECTORY ${dir}
    DEPENDS ${PROGRAM_SOURCE_DIR}/chain.awk
    COMMENT "Section collection: chain part ${part}" VERBATIM)
  add_custom_command(OUTPUT ${dir}/frame-chain${part}.o
    COMMAND sh -c "awk -v first=${first} -v count=25000 -v last=${last} -f \"$0\" > frame-chain${part}.s"
            ${PROGRAM_SOURCE_DIR}/frame-chain.awk
    COMMAND ${GC_MC} -triple=armv5te-none-eabi -filetype=obj frame-chain${part}.s -o frame-chain${part}.o
    WORKING_DIRECTORY ${dir}
    DEPENDS ${PROGRAM_SOURCE_DIR}/frame-chain.awk
    COMMENT "Section collection: frame chain part ${part}" VERBATIM)
  list(APPEND gc_outputs ${dir}/chain${part}.o ${dir}/frame-chain${part}.o)
endforeach()
add_custom_command(OUTPUT ${dir}/personality.o ${dir}/personality.lld
  COMMAND ${GC_MC} -triple=armv5te-none-eabi -filetype=obj ${PROGRAM_SOURCE_DIR}/personality.s -o personality.o
  COMMAND sh -c "\"$0\" \"$@\" > personality.lld" ${ARM_LLD} -e _start --gc-sections --print-gc-sections
          personality.o -o personality.elf
  WORKING_DIRECTORY ${dir}
  DEPENDS ${PROGRAM_SOURCE_DIR}/personality.s
  COMMENT "Section collection: personality of removed code" VERBATIM)
list(APPEND gc_outputs ${dir}/personality.o ${dir}/personality.lld)
add_custom_target(elflink_gc_fixtures DEPENDS ${gc_outputs})
add_dependencies(arm_programs elflink_gc_fixtures)
# The final-link test program (elflink-final/prog.c, table.c and the test
# runtime) with a section per function and datum, both byte orders, as
# objects (elflink-gc-run-le.d...) and collected by ld.lld-19 on the final
# link's layout (elflink-gc-run-le.elf, with its list elflink-gc-run-le.lld).
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
  else()
    set(triple arm-none-eabi)
  endif()
  set(flags --target=${triple} -march=armv5te -mfloat-abi=soft -ffreestanding -fno-builtin -nostdlib
      -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables -O1 -ffunction-sections -fdata-sections
      -I${ARM_RUNTIME_DIR})
  set(sources ${PROGRAM_SOURCE_DIR}/../elflink-final/prog.c ${PROGRAM_SOURCE_DIR}/../elflink-final/table.c)
  foreach(src IN LISTS ARM_RUNTIME_SOURCES)
    list(APPEND sources ${ARM_RUNTIME_DIR}/${src})
  endforeach()
  arm_objects(objects elflink-gc-run-${order} FALSE "${flags}" ${sources})
  set(elf ${ARM_PROGRAM_DIR}/elflink-gc-run-${order}.elf)
  add_custom_command(OUTPUT ${elf} ${ARM_PROGRAM_DIR}/elflink-gc-run-${order}.lld
    COMMAND sh -c "\"$0\" \"$@\" > elflink-gc-run-${order}.lld" ${ARM_LLD} -O0
            -T ${PROGRAM_SOURCE_DIR}/../elflink-final/link.ld --no-dynamic-linker --gc-sections --print-gc-sections
            -o ${elf} ${objects}
    WORKING_DIRECTORY ${ARM_PROGRAM_DIR}
    DEPENDS ${objects} ${PROGRAM_SOURCE_DIR}/../elflink-final/link.ld
    COMMENT "ARM elflink-gc-run-${order}: link" VERBATIM)
  add_custom_target(armprog_elflink-gc-run-${order} DEPENDS ${elf})
  add_dependencies(arm_programs armprog_elflink-gc-run-${order})
endforeach()
