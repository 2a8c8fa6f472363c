# The coprocessors of processors that are not XScale, chosen by the file's
# architecture note: ARMv5TE in both byte orders, ARMv4T, and the EP9312 (its
# MMU only: 4 and 5 are its Maverick unit).
set(note ${PROJECT_SOURCE_DIR}/tests/sim/common/driver/programs/note.S)
set(copro ${PROGRAM_SOURCE_DIR}/copro.c)
add_arm_program(copro_armv5te_le SOURCES ${copro} ${note} CFLAGS -O1 -DNOTE_ARCH="armv5te")
add_arm_program(copro_armv5te_be SOURCES ${copro} ${note} BIG_ENDIAN
                CFLAGS -O1 -DNOTE_ARCH="armv5te")
add_arm_program(copro_armv4t_le SOURCES ${copro} ${note} MARCH armv4t
                CFLAGS -O1 -DNOTE_ARCH="armv4t")
add_arm_program(copro_ep9312_le SOURCES ${copro} ${note} MARCH armv4t
                CFLAGS -O1 -DNOTE_ARCH="ep9312" -DMMU_ONLY)
