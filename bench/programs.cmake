# CPU-bound ARM programs for the interpreter benchmark, as ARM code and as
# Thumb code (the start-up code stays ARM and enters main by interworking).
foreach(kernel loops sort hash memory calls)
  add_arm_program(bench_${kernel} SOURCES ${PROGRAM_SOURCE_DIR}/${kernel}.c CFLAGS -O2)
  add_arm_program(bench_${kernel}_thumb THUMB SOURCES ${PROGRAM_SOURCE_DIR}/${kernel}.c CFLAGS -O2)
endforeach()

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
