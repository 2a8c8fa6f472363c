# Fixture of VxWorks symbol input, both byte orders, from clang-19: gott.o
# defines __GOTT_BASE__, __GOTT_INDEX__ and other.
set(vxworks_outputs)
foreach(order IN ITEMS le be)
  set(triple arm-none-eabi)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
  endif()
  set(dir ${ARM_PROGRAM_DIR}/elf-vxworks/${order})
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${dir}/gott.o
    COMMAND ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -ffreestanding -c ${PROGRAM_SOURCE_DIR}/gott.c
            -o ${dir}/gott.o
    DEPENDS ${PROGRAM_SOURCE_DIR}/gott.c
    COMMENT "VxWorks: ${order} GOTT symbols" VERBATIM)
  list(APPEND vxworks_outputs ${dir}/gott.o)
endforeach()
add_custom_target(elf_vxworks_fixtures DEPENDS ${vxworks_outputs})
add_dependencies(arm_programs elf_vxworks_fixtures)
