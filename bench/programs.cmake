# CPU-bound ARM programs for the interpreter benchmark, as ARM code and as
# Thumb code (the start-up code stays ARM and enters main by interworking).
foreach(kernel loops sort hash memory calls)
  add_arm_program(bench_${kernel} SOURCES ${PROGRAM_SOURCE_DIR}/${kernel}.c CFLAGS -O2)
  add_arm_program(bench_${kernel}_thumb THUMB SOURCES ${PROGRAM_SOURCE_DIR}/${kernel}.c CFLAGS -O2)
endforeach()
