# The hand-made DWARF 1 of lines.s as ARM objects of both byte orders and
# as an i686 object for the generic ELF vectors.
find_program(DWARF1_MC llvm-mc-19 REQUIRED)
set(dwarf1_dir ${ARM_PROGRAM_DIR}/dwarf1)
file(MAKE_DIRECTORY ${dwarf1_dir})
set(dwarf1_outputs)
foreach(pair le:armv5te-none-eabi be:armebv5te-none-eabi i686:i686-pc-linux-gnu)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 triple)
  add_custom_command(OUTPUT ${dwarf1_dir}/${name}.o
    COMMAND ${DWARF1_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/lines.s -o ${dwarf1_dir}/${name}.o
    DEPENDS ${PROGRAM_SOURCE_DIR}/lines.s VERBATIM)
  list(APPEND dwarf1_outputs ${dwarf1_dir}/${name}.o)
endforeach()
add_custom_target(dwarf1_fixtures DEPENDS ${dwarf1_outputs})
add_dependencies(arm_programs dwarf1_fixtures)
