# CPU-bound ARM programs for the interpreter benchmark.
foreach(kernel loops sort hash memory calls)
  add_arm_program(bench_${kernel} SOURCES ${PROGRAM_SOURCE_DIR}/${kernel}.c CFLAGS -O2)
endforeach()
