# Programs for the iWMMXt unit: the encoder's reference words, and C with the
# unit's instructions in inline assembly, without a note (the default XScale)
# and with the "iWMMXt" note, in both byte orders.
set(dir ${PROGRAM_SOURCE_DIR})
set(note ${PROGRAM_SOURCE_DIR}/../../common/driver/programs/note.S)
set(unit ${dir}/unit.c ${dir}/handlers.S)
add_arm_program(iwmmxt_encodings SOURCES ${dir}/encodings.S NO_RUNTIME)
add_arm_program(iwmmxt_unit_le SOURCES ${unit})
add_arm_program(iwmmxt_unit_be SOURCES ${unit} BIG_ENDIAN)
add_arm_program(iwmmxt_unit_le_note SOURCES ${unit} ${note} CFLAGS -DNOTE_ARCH="iWMMXt")
add_arm_program(iwmmxt_unit_be_note SOURCES ${unit} ${note} BIG_ENDIAN CFLAGS -DNOTE_ARCH="iWMMXt")
