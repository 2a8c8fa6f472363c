# Freestanding ARM programs for tests, benchmarks and the bundled example, built
# with LLVM 19 (its linker relocates big-endian ARM correctly; LLVM 14's does not).
#
#   add_arm_program(<name> SOURCES <file>...
#                   [BIG_ENDIAN] [MARCH <arch>] [THUMB]
#                   [CFLAGS <flag>...] [LDSCRIPT <file>] [NO_RUNTIME])
#
# makes ${ARM_PROGRAM_DIR}/<name>.elf.  Big-endian programs are word-invariant
# (no --be8), as the simulator's big-endian memory is.  Unless NO_RUNTIME is
# given, the program is linked with the small runtime in tests/armrt: start-up
# code in ARM state, semihosting calls, and the helpers clang calls.
# Every program is part of the `arm_programs` target, which `all` builds.
# add_newlib_program, below, builds programs over Debian's newlib instead.

find_program(ARM_CLANG clang-19 REQUIRED)
find_program(ARM_LLD ld.lld-19 REQUIRED)
find_program(ARM_OBJCOPY llvm-objcopy-19 REQUIRED)
set(ARM_PROGRAM_DIR ${PROJECT_BINARY_DIR}/armprogs)
set(ARM_RUNTIME_DIR ${PROJECT_SOURCE_DIR}/tests/armrt)
set(ARM_RUNTIME_SOURCES crt0.S armrt.c aeabi.c aeabi_asm.S)
file(MAKE_DIRECTORY ${ARM_PROGRAM_DIR})
add_custom_target(arm_programs ALL)

# Compiles each source of program `name` into its work directory and sets
# `out` to the objects: C as Thumb code when `thumb` is true, else ARM code;
# assembly files are ARM code whatever the state.
function(arm_objects out name thumb flags)
  if(thumb)
    set(state -mthumb)
  else()
    set(state -marm)
  endif()
  set(workdir ${ARM_PROGRAM_DIR}/${name}.d)
  file(MAKE_DIRECTORY ${workdir})
  set(objects)
  set(index 0)
  foreach(file IN LISTS ARGN)
    get_filename_component(src ${file} ABSOLUTE)
    get_filename_component(base ${src} NAME)
    set(obj ${workdir}/${index}_${base}.o)
    if(src MATCHES "\\.S$")
      set(srcstate -marm)
    else()
      set(srcstate ${state})
    endif()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${ARM_CLANG} ${flags} ${srcstate} -c ${src} -o ${obj}
      DEPENDS ${src} ${ARM_RUNTIME_DIR}/armrt.h
      COMMENT "ARM ${name}: ${base}" VERBATIM)
    list(APPEND objects ${obj})
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

function(add_arm_program name)
  cmake_parse_arguments(P "BIG_ENDIAN;THUMB;NO_RUNTIME" "MARCH;LDSCRIPT"
                        "SOURCES;CFLAGS" ${ARGN})
  if(P_BIG_ENDIAN)
    set(triple armeb-none-eabi)
  else()
    set(triple arm-none-eabi)
  endif()
  if(NOT P_MARCH)
    set(P_MARCH armv5te)
  endif()
  if(NOT P_LDSCRIPT)
    set(P_LDSCRIPT ${ARM_RUNTIME_DIR}/link.ld)
  endif()
  set(flags --target=${triple} -march=${P_MARCH} -mfloat-abi=soft
      -ffreestanding -fno-builtin -nostdlib -fno-exceptions -fno-unwind-tables
      -fno-asynchronous-unwind-tables -I${ARM_RUNTIME_DIR} ${P_CFLAGS})
  set(sources ${P_SOURCES})
  if(NOT P_NO_RUNTIME)
    foreach(src IN LISTS ARM_RUNTIME_SOURCES)
      list(APPEND sources ${ARM_RUNTIME_DIR}/${src})
    endforeach()
  endif()

  arm_objects(objects ${name} "${P_THUMB}" "${flags}" ${sources})
  arm_link(${name} ${P_LDSCRIPT} OBJECTS ${objects})
endfunction()

# Links program `name` from its objects and, searched as one group, the
# libraries.
function(arm_link name ldscript)
  cmake_parse_arguments(L "" "" "OBJECTS;LIBRARIES" ${ARGN})
  set(group)
  if(L_LIBRARIES)
    set(group --start-group ${L_LIBRARIES} --end-group)
  endif()
  set(elf ${ARM_PROGRAM_DIR}/${name}.elf)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${ARM_LLD} -T ${ldscript} --no-dynamic-linker -o ${elf} ${L_OBJECTS} ${group}
    DEPENDS ${L_OBJECTS} ${L_LIBRARIES} ${ldscript}
    COMMENT "ARM ${name}: link" VERBATIM)
  add_custom_target(armprog_${name} DEPENDS ${elf})
  add_dependencies(arm_programs armprog_${name})
endfunction()

# Programs over Debian's newlib, which scripts/lib.sh unpacks into
# NEWLIB_DIR; without it they are not built and their tests skip.
#
#   add_newlib_program(<name> SOURCES <file>... SYSCALLS angel|demon|kelpmon [THUMB])
#
# links the program with the C library and the system-call layer that
# reaches the host through the named semihosting protocol.  The C library
# is little-endian ARM code.
set(NEWLIB_DIR ${PROJECT_SOURCE_DIR}/build/newlib CACHE PATH
    "Debian's newlib for ARM, unpacked (scripts/lib.sh ensure_newlib)")
if(EXISTS ${NEWLIB_DIR}/complete)
  set(NEWLIB_FOUND TRUE)
else()
  set(NEWLIB_FOUND FALSE)
  message(STATUS "No newlib in ${NEWLIB_DIR}: programs over it and their tests are skipped")
endif()

function(add_newlib_program name)
  if(NOT NEWLIB_FOUND)
    return()
  endif()
  cmake_parse_arguments(P "THUMB" "SYSCALLS" "SOURCES" ${ARGN})
  set(lib ${NEWLIB_DIR}/lib)
  if(P_SYSCALLS STREQUAL angel)
    set(start ${lib}/rdimon-crt0.o)
    set(layer ${lib}/librdimon.a)
  elseif(P_SYSCALLS STREQUAL demon)
    set(start ${lib}/rdpmon-crt0.o)
    set(layer ${lib}/librdpmon.a)
  elseif(P_SYSCALLS STREQUAL kelpmon)
    set(start ${lib}/redboot-crt0.o ${lib}/redboot-syscalls.o)
    set(layer)
  else()
    message(FATAL_ERROR "add_newlib_program ${name}: SYSCALLS angel, demon or kelpmon")
  endif()
  set(flags --target=arm-none-eabi -march=armv5te -mfloat-abi=soft -O1 -nostdlibinc
      -isystem ${NEWLIB_DIR}/include -fno-exceptions -fno-unwind-tables
      -fno-asynchronous-unwind-tables)
  arm_objects(objects ${name} "${P_THUMB}" "${flags}" ${ARM_RUNTIME_DIR}/newlib_init.S ${P_SOURCES})
  arm_link(${name} ${ARM_RUNTIME_DIR}/newlib.ld OBJECTS ${start} ${objects}
           LIBRARIES ${lib}/libc.a ${layer} ${lib}/libgcc.a)
endfunction()
