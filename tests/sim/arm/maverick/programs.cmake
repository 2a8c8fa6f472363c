# Programs for the Maverick unit: the encoder's reference words, and C with
# the unit's instructions in inline assembly for the EP9312, which an
# "ep9312" note names (the tests make copies of the builds without a note
# that name it by the Maverick-float flag instead).
set(dir ${PROGRAM_SOURCE_DIR})
set(note ${PROGRAM_SOURCE_DIR}/../../common/driver/programs/note.S)
add_arm_program(maverick_encodings SOURCES ${dir}/encodings.S NO_RUNTIME MARCH armv4t)
foreach(order le be)
  if(order STREQUAL "be")
    set(big BIG_ENDIAN)
  else()
    set(big)
  endif()
  add_arm_program(maverick_calc_${order} SOURCES ${dir}/calc.c MARCH armv4t ${big})
  add_arm_program(maverick_calc_${order}_note SOURCES ${dir}/calc.c ${note} MARCH armv4t ${big}
                  CFLAGS -DNOTE_ARCH="ep9312")
  add_arm_program(maverick_client_${order}_note SOURCES ${dir}/client.c ${note} MARCH armv4t
                  ${big} CFLAGS -DNOTE_ARCH="ep9312")
endforeach()
add_arm_program(maverick_accumulator_note SOURCES ${dir}/calc.c ${note} MARCH armv4t
                CFLAGS -DNOTE_ARCH="ep9312" -DEND_ACCUMULATOR)
add_arm_program(maverick_unknown SOURCES ${dir}/calc.c MARCH armv4t CFLAGS -DEND_UNKNOWN)
