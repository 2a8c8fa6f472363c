# The hand-made stabs of stabs.s assembled by llvm-mc-19 in both byte orders
# and linked by ld.lld-19, which relocates the stab words.
find_program(STABS_MC llvm-mc-19 REQUIRED)
find_program(STABS_LLD ld.lld-19 REQUIRED)
set(stabs_dir ${ARM_PROGRAM_DIR}/stabs)
file(MAKE_DIRECTORY ${stabs_dir})
set(stabs_outputs)
foreach(pair le:armv5te-none-eabi be:armebv5te-none-eabi)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 triple)
  add_custom_command(OUTPUT ${stabs_dir}/${name}.o ${stabs_dir}/${name}.elf
    COMMAND ${STABS_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/stabs.s -o ${stabs_dir}/${name}.o
    COMMAND ${STABS_LLD} -Ttext=0x8000 -e _start ${stabs_dir}/${name}.o -o ${stabs_dir}/${name}.elf
    DEPENDS ${PROGRAM_SOURCE_DIR}/stabs.s VERBATIM)
  list(APPEND stabs_outputs ${stabs_dir}/${name}.o ${stabs_dir}/${name}.elf)
endforeach()
add_custom_target(stabs_fixtures DEPENDS ${stabs_outputs})
add_dependencies(arm_programs stabs_fixtures)
