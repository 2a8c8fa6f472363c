foreach(prog psr modes switch)
  add_arm_program(arm26_${prog} SOURCES ${PROGRAM_SOURCE_DIR}/${prog}.S NO_RUNTIME MARCH armv4)
endforeach()
foreach(prog aborts vectorarea start26)
  add_arm_program(arm26_${prog} SOURCES ${PROGRAM_SOURCE_DIR}/${prog}.S NO_RUNTIME MARCH armv4
                  LDSCRIPT ${PROGRAM_SOURCE_DIR}/vectors.ld)
endforeach()
