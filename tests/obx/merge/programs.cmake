# Fixtures of the merge tests, both byte orders: clang-19 objects with
# 1-byte strings (str_a.o, str_b.o) and wide strings (wide.o); the
# .rodata of their ld.lld-19 -O2 link (strings.rodata), whose merged size
# and strings the tests compare with; and llvm-mc-19's edges.o, the
# hand-worked cases.
find_program(MERGE_MC llvm-mc-19 REQUIRED)
set(merge_dir ${ARM_PROGRAM_DIR}/merge)
set(merge_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
    set(mc_triple armebv5te-none-eabi)
  else()
    set(triple arm-none-eabi)
    set(mc_triple armv5te-none-eabi)
  endif()
  set(dir ${merge_dir}/${order})
  file(MAKE_DIRECTORY ${dir})
  set(src ${PROGRAM_SOURCE_DIR})
  set(cc ${ARM_CLANG} --target=${triple} -march=armv5te -O2 -ffreestanding -c)
  add_custom_command(OUTPUT ${dir}/str_a.o ${dir}/str_b.o ${dir}/wide.o ${dir}/edges.o ${dir}/strings.rodata
    COMMAND ${cc} ${src}/str_a.c -o ${dir}/str_a.o
    COMMAND ${cc} ${src}/str_b.c -o ${dir}/str_b.o
    COMMAND ${cc} ${src}/wide.c -o ${dir}/wide.o
    COMMAND ${MERGE_MC} -triple=${mc_triple} -filetype=obj ${src}/edges.s -o ${dir}/edges.o
    COMMAND ${ARM_LLD} -O2 -e 0 ${dir}/str_a.o ${dir}/str_b.o -o ${dir}/strings.elf
    COMMAND ${ARM_OBJCOPY} -O binary --only-section=.rodata ${dir}/strings.elf ${dir}/strings.rodata
    DEPENDS ${src}/str_a.c ${src}/str_b.c ${src}/wide.c ${src}/edges.s
    COMMENT "merge: ${order} fixtures" VERBATIM)
  list(APPEND merge_outputs ${dir}/strings.rodata)
endforeach()
add_custom_target(merge_fixtures DEPENDS ${merge_outputs})
add_dependencies(arm_programs merge_fixtures)
