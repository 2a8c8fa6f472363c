# Unmodified programs over the C library, on each of its system-call layers.
set(dir ${PROGRAM_SOURCE_DIR})
foreach(layer angel demon kelpmon)
  add_newlib_program(newlib_lines_${layer} SOURCES ${dir}/lines.c SYSCALLS ${layer})
endforeach()
add_newlib_program(newlib_lines_thumb_angel SOURCES ${dir}/lines.c SYSCALLS angel THUMB)
# Only the Angel layer has a command line and can write files; the Demon
# layer's file table starts full, so it serves the console alone.
add_newlib_program(newlib_rename_angel SOURCES ${dir}/rename.c SYSCALLS angel)
add_newlib_program(newlib_rename_thumb_angel SOURCES ${dir}/rename.c SYSCALLS angel THUMB)
