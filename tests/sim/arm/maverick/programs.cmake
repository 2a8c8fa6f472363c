# Programs for the Maverick unit: the encoder's reference words, and C with
# the unit's instructions in inline assembly, for the EP9312 by its note (the
# tests also make copies that name it by the Maverick-float flag instead).
set(dir ${PROGRAM_SOURCE_DIR})
add_arm_program(maverick_encodings SOURCES ${dir}/encodings.S NO_RUNTIME MARCH armv4t)
