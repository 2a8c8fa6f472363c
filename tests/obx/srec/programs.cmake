# S-record and raw binary files that llvm-objcopy and srec_cat make from
# ld.lld programs, the oracles of the text-format tests.  Each is made in
# ${ARM_PROGRAM_DIR}/srec under a plain name, which an S0 record carries.
find_program(SREC_OBJCOPY llvm-objcopy-19 REQUIRED)
find_program(SREC_NM llvm-nm-19 REQUIRED)
find_program(SREC_CAT srec_cat REQUIRED)

add_arm_program(srec_high SOURCES ${PROJECT_SOURCE_DIR}/tests/armrt/hello.c LDSCRIPT ${PROGRAM_SOURCE_DIR}/high.ld)

set(srec_dir ${ARM_PROGRAM_DIR}/srec)
file(MAKE_DIRECTORY ${srec_dir}/blob)
set(srec_outputs)
# Data records of 16, 24 and 32-bit addresses: from 0x8000, up to 0x100018
# (data loaded apart from where it runs) and from 0x1000000.
foreach(prog armrt_hello_le armrt_hello_be driver_split srec_high driver_stop_demon_exit)
  add_custom_command(OUTPUT ${srec_dir}/${prog}.srec ${srec_dir}/${prog}.bin
    COMMAND ${SREC_OBJCOPY} -O srec ../${prog}.elf ${prog}.srec
    COMMAND ${SREC_OBJCOPY} -O binary ../${prog}.elf ${prog}.bin
    DEPENDS ${ARM_PROGRAM_DIR}/${prog}.elf WORKING_DIRECTORY ${srec_dir}
    COMMENT "S-records of ${prog}" VERBATIM)
  list(APPEND srec_outputs ${srec_dir}/${prog}.srec ${srec_dir}/${prog}.bin)
endforeach()

# srec_cat's view of a raw image placed at 0x8000 and started there (the
# small one seeds the fuzzer).
add_custom_command(OUTPUT ${srec_dir}/cat.srec ${srec_dir}/cat_small.srec
  COMMAND ${SREC_CAT} armrt_hello_le.bin -binary -offset 0x8000 -execution-start-address 0x8000
          -o cat.srec -Motorola
  COMMAND ${SREC_CAT} driver_stop_demon_exit.bin -binary -offset 0x8000 -execution-start-address 0x8000
          -o cat_small.srec -Motorola
  DEPENDS ${srec_dir}/armrt_hello_le.bin ${srec_dir}/driver_stop_demon_exit.bin WORKING_DIRECTORY ${srec_dir}
  COMMENT "srec_cat of raw images" VERBATIM)
list(APPEND srec_outputs ${srec_dir}/cat.srec ${srec_dir}/cat_small.srec)

# The symbols llvm-objcopy gives a raw image, as llvm-nm lists them.
add_custom_command(OUTPUT ${srec_dir}/blob.nm
  COMMAND ${CMAKE_COMMAND} -E copy armrt_hello_le.bin blob/my-prog.bin
  COMMAND ${SREC_OBJCOPY} -I binary -O elf32-littlearm blob/my-prog.bin blob.o
  COMMAND sh -c "${SREC_NM} blob.o > blob.nm"
  DEPENDS ${srec_dir}/armrt_hello_le.bin WORKING_DIRECTORY ${srec_dir}
  COMMENT "Raw image symbols" VERBATIM)
list(APPEND srec_outputs ${srec_dir}/blob.nm)

add_custom_target(srec_fixtures DEPENDS ${srec_outputs})
add_dependencies(srec_fixtures armprog_armrt_hello_le armprog_armrt_hello_be armprog_driver_split
                 armprog_srec_high armprog_driver_stop_demon_exit)
add_dependencies(arm_programs srec_fixtures)
