# Dynamic-sizing fixtures, both byte orders, from llvm-mc-19: dyn-N.o, one
# CASE each of dyn.s (0: code and data only; 1 and 2: stack notes with and
# without execute permission; 3: a preinit array; 4: init and fini arrays;
# 5: mergeable strings; 6: versioned definitions f@V1 and f@@V2 and a
# reference to the undefined ext_data).
find_program(ELFLINK_SIZE_MC llvm-mc-19 REQUIRED)
set(elflink_size_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armebv5te-none-eabi)
  else()
    set(triple armv5te-none-eabi)
  endif()
  set(dir ${ARM_PROGRAM_DIR}/elflink-size/${order})
  file(MAKE_DIRECTORY ${dir})
  foreach(n RANGE 0 6)
    add_custom_command(OUTPUT ${dir}/dyn-${n}.o
      COMMAND ${ELFLINK_SIZE_MC} -triple=${triple} -filetype=obj -defsym=CASE=${n}
              ${PROGRAM_SOURCE_DIR}/dyn.s -o ${dir}/dyn-${n}.o
      DEPENDS ${PROGRAM_SOURCE_DIR}/dyn.s VERBATIM)
    list(APPEND elflink_size_outputs ${dir}/dyn-${n}.o)
  endforeach()
endforeach()
add_custom_target(elflink_size_fixtures DEPENDS ${elflink_size_outputs})
add_dependencies(arm_programs elflink_size_fixtures)
