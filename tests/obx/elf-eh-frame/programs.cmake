# Exception-frame fixtures, both byte orders, from llvm-mc-19: first.o and
# second.o (.cfi directives), variants-N.o and bad-N.o (hand-made frame
# sections, one case each).
find_program(EH_FRAME_MC llvm-mc-19 REQUIRED)
set(eh_frame_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armebv5te-none-eabi)
  else()
    set(triple armv5te-none-eabi)
  endif()
  set(dir ${ARM_PROGRAM_DIR}/elf-eh-frame/${order})
  file(MAKE_DIRECTORY ${dir})
  foreach(name IN ITEMS first second)
    add_custom_command(OUTPUT ${dir}/${name}.o
      COMMAND ${EH_FRAME_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/${name}.s -o ${dir}/${name}.o
      DEPENDS ${PROGRAM_SOURCE_DIR}/${name}.s VERBATIM)
    list(APPEND eh_frame_outputs ${dir}/${name}.o)
  endforeach()
  foreach(n RANGE 1 4)
    add_custom_command(OUTPUT ${dir}/variants-${n}.o
      COMMAND ${EH_FRAME_MC} -triple=${triple} -filetype=obj -defsym=CASE=${n}
              ${PROGRAM_SOURCE_DIR}/variants.s -o ${dir}/variants-${n}.o
      DEPENDS ${PROGRAM_SOURCE_DIR}/variants.s VERBATIM)
    list(APPEND eh_frame_outputs ${dir}/variants-${n}.o)
  endforeach()
  foreach(n RANGE 1 12)
    add_custom_command(OUTPUT ${dir}/bad-${n}.o
      COMMAND ${EH_FRAME_MC} -triple=${triple} -filetype=obj -defsym=CASE=${n}
              ${PROGRAM_SOURCE_DIR}/bad.s -o ${dir}/bad-${n}.o
      DEPENDS ${PROGRAM_SOURCE_DIR}/bad.s VERBATIM)
    list(APPEND eh_frame_outputs ${dir}/bad-${n}.o)
  endforeach()
endforeach()
add_custom_target(eh_frame_fixtures DEPENDS ${eh_frame_outputs})
add_dependencies(arm_programs eh_frame_fixtures)
