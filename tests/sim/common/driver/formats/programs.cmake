# The probe program in S-record and raw binary form for the command-line
# tests: llvm-objcopy's S-records, srec_cat's S-records of the raw image
# placed at its link address, and the raw image of a probe linked at 0.
find_program(FORMATS_OBJCOPY llvm-objcopy-19 REQUIRED)
find_program(FORMATS_SREC_CAT srec_cat REQUIRED)

set(driver_programs ${PROJECT_SOURCE_DIR}/tests/sim/common/driver/programs)
add_arm_program(formats_probe_zero SOURCES ${driver_programs}/probe.c ${driver_programs}/clz.S
                LDSCRIPT ${PROGRAM_SOURCE_DIR}/zero.ld)

set(formats_dir ${ARM_PROGRAM_DIR}/formats)
file(MAKE_DIRECTORY ${formats_dir})
add_custom_command(
  OUTPUT ${formats_dir}/probe.srec ${formats_dir}/probe_cat.srec ${formats_dir}/probe_zero.bin
  COMMAND ${FORMATS_OBJCOPY} -O srec ../driver_probe_le.elf probe.srec
  COMMAND ${FORMATS_OBJCOPY} -O binary ../driver_probe_le.elf probe_8000.bin
  COMMAND ${FORMATS_SREC_CAT} probe_8000.bin -binary -offset 0x8000 -execution-start-address 0x8000
          -o probe_cat.srec -Motorola
  COMMAND ${FORMATS_OBJCOPY} -O binary ../formats_probe_zero.elf probe_zero.bin
  DEPENDS ${ARM_PROGRAM_DIR}/driver_probe_le.elf ${ARM_PROGRAM_DIR}/formats_probe_zero.elf
  WORKING_DIRECTORY ${formats_dir}
  COMMENT "Probe in S-record and raw binary form" VERBATIM)
add_custom_target(formats_fixtures
  DEPENDS ${formats_dir}/probe.srec ${formats_dir}/probe_cat.srec ${formats_dir}/probe_zero.bin)
add_dependencies(formats_fixtures armprog_driver_probe_le armprog_formats_probe_zero)
add_dependencies(arm_programs formats_fixtures)
