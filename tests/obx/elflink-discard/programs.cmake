# Stabs fixtures of discarding, both byte orders, from llvm-mc-19 (LLVM
# makes no stabs, so they are data with relocations against the functions):
# stab1.o and stab2.o, both holding the link-once function once.
set(DISCARD_FIXTURE_DIR ${ARM_PROGRAM_DIR}/elflink-discard)
find_program(DISCARD_MC llvm-mc-19 REQUIRED)
set(discard_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armebv5te-none-eabi)
  else()
    set(triple armv5te-none-eabi)
  endif()
  set(dir ${DISCARD_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  foreach(name IN ITEMS stab1 stab2)
    add_custom_command(OUTPUT ${dir}/${name}.o
      COMMAND ${DISCARD_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/${name}.s -o ${dir}/${name}.o
      DEPENDS ${PROGRAM_SOURCE_DIR}/${name}.s
      COMMENT "Discarding: ${order} ${name}.o" VERBATIM)
    list(APPEND discard_outputs ${dir}/${name}.o)
  endforeach()
endforeach()
add_custom_target(elflink_discard_fixtures DEPENDS ${discard_outputs})
add_dependencies(arm_programs elflink_discard_fixtures)
