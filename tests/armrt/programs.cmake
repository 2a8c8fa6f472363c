add_arm_program(armrt_hello_le SOURCES ${PROGRAM_SOURCE_DIR}/hello.c)
add_arm_program(armrt_hello_be SOURCES ${PROGRAM_SOURCE_DIR}/hello.c BIG_ENDIAN)
add_arm_program(armrt_hello_thumb SOURCES ${PROGRAM_SOURCE_DIR}/hello.c
                MARCH armv4t THUMB)
