# CPU-bound ARM programs for the interpreter benchmark, as ARM code and as
# Thumb code (the start-up code stays ARM and enters main by interworking).
foreach(kernel loops sort hash memory calls)
  add_arm_program(bench_${kernel} SOURCES ${PROGRAM_SOURCE_DIR}/${kernel}.c CFLAGS -O2)
  add_arm_program(bench_${kernel}_thumb THUMB SOURCES ${PROGRAM_SOURCE_DIR}/${kernel}.c CFLAGS -O2)
endforeach()

# A large optimised program with DWARF 2 line information for the
# line-lookup benchmark: generated C of 3000 functions.
find_program(BENCH_CLANG clang-19 REQUIRED)
find_program(BENCH_LLD ld.lld-19 REQUIRED)
set(bench_lines ${ARM_PROGRAM_DIR}/bench_lines)
add_custom_command(OUTPUT ${bench_lines}.c
  COMMAND ${CMAKE_COMMAND} -DCOUNT=3000 -DOUT=${bench_lines}.c -P ${PROGRAM_SOURCE_DIR}/lines_gen.cmake
  DEPENDS ${PROGRAM_SOURCE_DIR}/lines_gen.cmake VERBATIM)
add_custom_command(OUTPUT ${bench_lines}.elf
  COMMAND ${BENCH_CLANG} --target=arm-none-eabi -march=armv5te -marm -mfloat-abi=soft -ffreestanding -nostdlib
          -fno-unwind-tables -fno-asynchronous-unwind-tables -O2 -gdwarf-2 -c ${bench_lines}.c -o ${bench_lines}.o
  COMMAND ${BENCH_LLD} -Ttext=0x8000 -e _start ${bench_lines}.o -o ${bench_lines}.elf
  DEPENDS ${bench_lines}.c VERBATIM)
add_custom_target(bench_lines_program DEPENDS ${bench_lines}.elf)
add_dependencies(arm_programs bench_lines_program)
# A 100,000-symbol object and a shared library linked from it, for the
# symbol-reading benchmark.
find_program(BENCH_MC llvm-mc-19 REQUIRED)
set(many_s ${ARM_PROGRAM_DIR}/bench_symbols.s)
set(many_o ${ARM_PROGRAM_DIR}/bench_symbols.o)
set(many_so ${ARM_PROGRAM_DIR}/bench_symbols.so)
add_custom_command(OUTPUT ${many_o} ${many_so}
  COMMAND ${CMAKE_COMMAND} -DCOUNT=100000 -DOUT=${many_s} -P ${PROGRAM_SOURCE_DIR}/many_symbols.cmake
  COMMAND ${BENCH_MC} -triple=armv5te-none-eabi -filetype=obj ${many_s} -o ${many_o}
  COMMAND ${ARM_LLD} -shared ${many_o} -o ${many_so}
  DEPENDS ${PROGRAM_SOURCE_DIR}/many_symbols.cmake COMMENT "bench: 100,000 symbols" VERBATIM)
add_custom_target(bench_symbol_files DEPENDS ${many_o} ${many_so})
add_dependencies(arm_programs bench_symbol_files)

# llvm-mc-19's object of 65,000 sections, each with a word that relocates
# against a global symbol of its own, for the ELF writing benchmark.
set(sections_s ${ARM_PROGRAM_DIR}/bench_sections.s)
set(sections_o ${ARM_PROGRAM_DIR}/bench_sections.o)
add_custom_command(OUTPUT ${sections_o}
  COMMAND ${CMAKE_COMMAND} -DCOUNT=65000 -DOUT=${sections_s} -P ${PROJECT_SOURCE_DIR}/tests/obx/copy/many_sections.cmake
  COMMAND ${BENCH_MC} -triple=armv5te-none-eabi -filetype=obj ${sections_s} -o ${sections_o}
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/obx/copy/many_sections.cmake COMMENT "bench: 65,000 sections" VERBATIM)
add_custom_target(bench_section_files DEPENDS ${sections_o})
add_dependencies(arm_programs bench_section_files)
