# VFP11 fixtures: llvm-mc-19 VFPv2 code in both byte orders, for the scan
# and for links (link7.s says ARMv7 in its attributes).
find_program(VFP11_MC llvm-mc-19 REQUIRED)
set(vfp11_dir ${ARM_PROGRAM_DIR}/elf32-arm-vfp11)
file(MAKE_DIRECTORY ${vfp11_dir})
set(vfp11_outputs)
foreach(order le be)
  if(order STREQUAL le)
    set(triple armv5te-none-eabi)
  else()
    set(triple armebv5te-none-eabi)
  endif()
  foreach(fixture scan link link7 clash)
    add_custom_command(OUTPUT ${vfp11_dir}/${order}_${fixture}.o
      COMMAND ${VFP11_MC} -triple=${triple} -mattr=+vfp2 -filetype=obj ${PROGRAM_SOURCE_DIR}/${fixture}.s
              -o ${vfp11_dir}/${order}_${fixture}.o
      DEPENDS ${PROGRAM_SOURCE_DIR}/${fixture}.s VERBATIM)
    list(APPEND vfp11_outputs ${vfp11_dir}/${order}_${fixture}.o)
  endforeach()
endforeach()
add_custom_target(vfp11_fixtures DEPENDS ${vfp11_outputs})
add_dependencies(arm_programs vfp11_fixtures)
