# ELF programs and the Intel hex files llvm-objcopy and srec_cat make of them,
# for the reader's, the writer's and the command line's tests.
find_program(IHEX_SREC_CAT srec_cat REQUIRED)

add_arm_program(ihex_low SOURCES ${PROGRAM_SOURCE_DIR}/hexprog.c LDSCRIPT ${PROGRAM_SOURCE_DIR}/low.ld)
add_arm_program(ihex_high SOURCES ${PROGRAM_SOURCE_DIR}/hexprog.c LDSCRIPT ${PROGRAM_SOURCE_DIR}/high.ld)

set(top ${ARM_PROGRAM_DIR}/ihex_top)
add_custom_command(OUTPUT ${top}.elf
  COMMAND ${ARM_CLANG} --target=arm-none-eabi -c ${PROGRAM_SOURCE_DIR}/top.S -o ${top}.o
  COMMAND ${ARM_LLD} -Ttext=0xfffffff0 -o ${top}.elf ${top}.o
  DEPENDS ${PROGRAM_SOURCE_DIR}/top.S VERBATIM)

set(ihex_outputs ${top}.elf)
foreach(name ihex_low ihex_high ihex_top)
  set(base ${ARM_PROGRAM_DIR}/${name})
  # The loadable bytes as one image from the lowest address, for srec_cat.
  add_custom_command(OUTPUT ${base}.hex ${base}.bin
    COMMAND ${ARM_OBJCOPY} -O ihex ${base}.elf ${base}.hex
    COMMAND ${ARM_OBJCOPY} -O binary ${base}.elf ${base}.bin
    DEPENDS ${base}.elf VERBATIM)
  list(APPEND ihex_outputs ${base}.hex ${base}.bin)
endforeach()
add_custom_target(ihex_fixtures DEPENDS ${ihex_outputs})
add_dependencies(ihex_fixtures armprog_ihex_low armprog_ihex_high)
add_dependencies(arm_programs ihex_fixtures)
