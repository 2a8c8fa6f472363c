# Compiled C for the core: both byte orders, ARMv4T and ARMv5TE code,
# without and with optimisation.
foreach(march armv4t armv5te)
  foreach(opt O0 O2)
    add_arm_program(core_mix_${march}_${opt}_le SOURCES ${PROGRAM_SOURCE_DIR}/programs/mix.c
                    MARCH ${march} CFLAGS -${opt})
    add_arm_program(core_mix_${march}_${opt}_be SOURCES ${PROGRAM_SOURCE_DIR}/programs/mix.c
                    MARCH ${march} CFLAGS -${opt} BIG_ENDIAN)
  endforeach()
endforeach()
add_arm_program(core_modes_le SOURCES ${PROGRAM_SOURCE_DIR}/programs/modes.S NO_RUNTIME)
add_arm_program(core_modes_be SOURCES ${PROGRAM_SOURCE_DIR}/programs/modes.S NO_RUNTIME BIG_ENDIAN)
add_arm_program(core_steps SOURCES ${PROGRAM_SOURCE_DIR}/programs/steps.S NO_RUNTIME
                CFLAGS -DSTEPS=200000)
add_arm_program(core_fpa_le SOURCES ${PROGRAM_SOURCE_DIR}/programs/fpa.c CFLAGS -O1)
add_arm_program(core_fpa_be SOURCES ${PROGRAM_SOURCE_DIR}/programs/fpa.c CFLAGS -O1 BIG_ENDIAN)
add_arm_program(core_fpa26_le SOURCES ${PROGRAM_SOURCE_DIR}/programs/fpa26.S NO_RUNTIME MARCH armv4)
add_arm_program(core_fpa26_be SOURCES ${PROGRAM_SOURCE_DIR}/programs/fpa26.S NO_RUNTIME MARCH armv4
                BIG_ENDIAN)
