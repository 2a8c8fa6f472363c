# Complex-relocation fixtures, both byte orders, from llvm-mc-19: complex.o
# (local labels and a global in .text, a local in .data).
find_program(COMPLEX_RELOC_MC llvm-mc-19 REQUIRED)
set(complex_reloc_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armebv5te-none-eabi)
  else()
    set(triple armv5te-none-eabi)
  endif()
  set(dir ${ARM_PROGRAM_DIR}/elflink-reloc/${order})
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${dir}/complex.o
    COMMAND ${COMPLEX_RELOC_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/complex.s -o ${dir}/complex.o
    DEPENDS ${PROGRAM_SOURCE_DIR}/complex.s VERBATIM)
  list(APPEND complex_reloc_outputs ${dir}/complex.o)
endforeach()
add_custom_target(complex_reloc_fixtures DEPENDS ${complex_reloc_outputs})
add_dependencies(arm_programs complex_reloc_fixtures)
