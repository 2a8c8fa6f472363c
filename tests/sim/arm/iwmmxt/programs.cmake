# Programs for the iWMMXt unit: the encoder's reference words.
set(dir ${PROGRAM_SOURCE_DIR})
add_arm_program(iwmmxt_encodings SOURCES ${dir}/encodings.S NO_RUNTIME)
