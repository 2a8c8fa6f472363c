# ELF final-link fixtures, both byte orders: prog.c and table.c (clang-19
# -marm, ARMv5TE) with the test runtime, as objects for the link driver and
# linked by ld.lld-19 with link.ld, the layout the tests give the driver
# (elflink-final-le.elf, elflink-final-be.elf), and by ld.lld-19 -r
# (elflink-final-le.o, elflink-final-be.o).  -O0 keeps merged strings
# in input order, as a link without string merging places them.
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
  else()
    set(triple arm-none-eabi)
  endif()
  set(flags --target=${triple} -march=armv5te -mfloat-abi=soft -ffreestanding -fno-builtin -nostdlib
      -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables -O1 -I${ARM_RUNTIME_DIR})
  set(sources ${PROGRAM_SOURCE_DIR}/prog.c ${PROGRAM_SOURCE_DIR}/table.c)
  foreach(src IN LISTS ARM_RUNTIME_SOURCES)
    list(APPEND sources ${ARM_RUNTIME_DIR}/${src})
  endforeach()
  arm_objects(objects elflink-final-${order} FALSE "${flags}" ${sources})
  set(elf ${ARM_PROGRAM_DIR}/elflink-final-${order}.elf)
  set(relocatable ${ARM_PROGRAM_DIR}/elflink-final-${order}.o)
  add_custom_command(OUTPUT ${elf} ${relocatable}
    COMMAND ${ARM_LLD} -O0 -T ${PROGRAM_SOURCE_DIR}/link.ld --no-dynamic-linker -o ${elf} ${objects}
    COMMAND ${ARM_LLD} -r -o ${relocatable} ${objects}
    DEPENDS ${objects} ${PROGRAM_SOURCE_DIR}/link.ld
    COMMENT "ARM elflink-final-${order}: link" VERBATIM)
  add_custom_target(armprog_elflink-final-${order} DEPENDS ${elf} ${relocatable})
  add_dependencies(arm_programs armprog_elflink-final-${order})
endforeach()
