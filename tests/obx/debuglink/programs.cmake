# Separate debugging files for the debug-link tests, both byte orders: a
# clang-19 object with DWARF, llvm-objcopy-19's debugging file of it
# (prog.dbg), and the object stripped of its debugging information with a
# ".zyx_debuglink" section naming prog.dbg (prog.o); link.bin holds that
# section's bytes, written by a script with the file's CRC-32.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(DEBUGLINK_FIXTURE_DIR ${ARM_PROGRAM_DIR}/debuglink)
set(debuglink_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
  else()
    set(triple arm-none-eabi)
  endif()
  set(dir ${DEBUGLINK_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${dir}/prog.dbg ${dir}/link.bin ${dir}/prog.o
    COMMAND ${ARM_CLANG} --target=${triple} -march=armv5te -g -O1 -ffreestanding -c
            ${PROGRAM_SOURCE_DIR}/prog.c -o ${dir}/full.o
    COMMAND ${ARM_OBJCOPY} --only-keep-debug ${dir}/full.o ${dir}/prog.dbg
    COMMAND ${Python3_EXECUTABLE} ${PROGRAM_SOURCE_DIR}/debuglink.py ${dir}/prog.dbg ${order} ${dir}/link.bin
    COMMAND ${ARM_OBJCOPY} --strip-debug --add-section .zyx_debuglink=${dir}/link.bin ${dir}/full.o ${dir}/prog.o
    DEPENDS ${PROGRAM_SOURCE_DIR}/prog.c ${PROGRAM_SOURCE_DIR}/debuglink.py
    COMMENT "debuglink: ${order} fixtures" VERBATIM)
  list(APPEND debuglink_outputs ${dir}/prog.dbg ${dir}/link.bin ${dir}/prog.o)
endforeach()
add_custom_target(debuglink_fixtures DEPENDS ${debuglink_outputs})
add_dependencies(arm_programs debuglink_fixtures)
