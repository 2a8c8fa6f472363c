# The XScale system coprocessors on the default model (no note), both byte
# orders.
add_arm_program(xscale_le SOURCES ${PROGRAM_SOURCE_DIR}/xscale.c CFLAGS -O1)
add_arm_program(xscale_be SOURCES ${PROGRAM_SOURCE_DIR}/xscale.c BIG_ENDIAN CFLAGS -O1)
foreach(stop STORE CODE_LOAD INSTRUCTION)
  string(TOLOWER ${stop} name)
  add_arm_program(xscale_stop_${name} SOURCES ${PROGRAM_SOURCE_DIR}/stops.c
                  CFLAGS -O1 -DSTOP_${stop})
endforeach()
