# Fixtures of the stabs-merging tests: hand-made ".stab" and ".stabstr"
# sections (LLVM emits no stabs) assembled by llvm-mc-19 in both byte
# orders, with relocated symbol references in the stab words.
find_program(STABS_LINK_MC llvm-mc-19 REQUIRED)
set(stabs_link_dir ${ARM_PROGRAM_DIR}/stabs-link)
set(stabs_link_outputs)
foreach(pair le:armv5te-none-eabi be:armebv5te-none-eabi)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 order)
  list(GET pair 1 triple)
  file(MAKE_DIRECTORY ${stabs_link_dir}/${order})
  foreach(name IN ITEMS s1 s2 s3 bad shared)
    set(object ${stabs_link_dir}/${order}/${name}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${STABS_LINK_MC} -triple=${triple} -filetype=obj -I ${PROGRAM_SOURCE_DIR}
              ${PROGRAM_SOURCE_DIR}/${name}.s -o ${object}
      DEPENDS ${PROGRAM_SOURCE_DIR}/${name}.s ${PROGRAM_SOURCE_DIR}/stab.inc VERBATIM)
    list(APPEND stabs_link_outputs ${object})
  endforeach()
endforeach()
add_custom_target(stabs_link_fixtures DEPENDS ${stabs_link_outputs})
add_dependencies(arm_programs stabs_link_fixtures)
