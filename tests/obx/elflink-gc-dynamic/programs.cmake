# Fixtures of collection through dynamic links, both byte orders, from
# clang-19 -fPIC with a section per function and datum: lib.o with
# ld.lld-19's -shared --gc-sections list (lib.lld) and library (lib.so);
# the provider library libprovider.so (ld.lld-19 -shared) and prog.o with
# ld.lld-19's --gc-sections list (prog.lld) and executable (prog.elf) for
# the entry _start against it; copy.o (without -fPIC) with ld.lld-19's list
# (copy.lld) and executable (copy.elf) of prog.o and copy.o for the entry
# copy_start against the provider.
set(GC_DYNAMIC_FIXTURE_DIR ${ARM_PROGRAM_DIR}/elflink-gc-dynamic)
set(gc_dynamic_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
    set(emulation armelfb)
  else()
    set(triple arm-none-eabi)
    set(emulation armelf)
  endif()
  set(dir ${GC_DYNAMIC_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  set(cc ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -fPIC -ffreestanding -fno-exceptions
         -ffunction-sections -fdata-sections -c)
  set(lld ${ARM_LLD} -m ${emulation})
  set(outputs lib.o lib.lld lib.so provider.o libprovider.so prog.o prog.lld prog.elf copy.o copy.lld copy.elf)
  list(TRANSFORM outputs PREPEND ${dir}/)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${cc} -funwind-tables ${PROGRAM_SOURCE_DIR}/lib.c -o lib.o
    COMMAND sh -c "\"$0\" \"$@\" > lib.lld" ${lld} -shared --gc-sections --print-gc-sections lib.o -o lib.so
    COMMAND ${cc} -fno-unwind-tables -fno-asynchronous-unwind-tables ${PROGRAM_SOURCE_DIR}/provider.c -o provider.o
    COMMAND ${lld} -shared -soname libprovider.so provider.o -o libprovider.so
    COMMAND ${cc} -fno-unwind-tables -fno-asynchronous-unwind-tables ${PROGRAM_SOURCE_DIR}/prog.c -o prog.o
    COMMAND sh -c "\"$0\" \"$@\" > prog.lld" ${lld} -e _start --gc-sections --print-gc-sections prog.o
            libprovider.so -o prog.elf
    COMMAND ${cc} -fno-pic -fno-unwind-tables -fno-asynchronous-unwind-tables ${PROGRAM_SOURCE_DIR}/copy.c -o copy.o
    COMMAND sh -c "\"$0\" \"$@\" > copy.lld" ${lld} -e copy_start --gc-sections --print-gc-sections prog.o copy.o
            libprovider.so -o copy.elf
    WORKING_DIRECTORY ${dir}
    DEPENDS ${PROGRAM_SOURCE_DIR}/lib.c ${PROGRAM_SOURCE_DIR}/provider.c ${PROGRAM_SOURCE_DIR}/prog.c
            ${PROGRAM_SOURCE_DIR}/copy.c
    COMMENT "Collection through dynamic links: ${order} fixtures" VERBATIM)
  list(APPEND gc_dynamic_outputs ${outputs})
endforeach()
add_custom_target(elflink_gc_dynamic_fixtures DEPENDS ${gc_dynamic_outputs})
add_dependencies(arm_programs elflink_gc_dynamic_fixtures)
