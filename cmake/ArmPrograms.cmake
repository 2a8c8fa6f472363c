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

find_program(ARM_CLANG clang-19 REQUIRED)
find_program(ARM_LLD ld.lld-19 REQUIRED)
find_program(ARM_OBJCOPY llvm-objcopy-19 REQUIRED)
set(ARM_PROGRAM_DIR ${PROJECT_BINARY_DIR}/armprogs)
set(ARM_RUNTIME_DIR ${PROJECT_SOURCE_DIR}/tests/armrt)
set(ARM_RUNTIME_SOURCES crt0.S armrt.c aeabi.c aeabi_asm.S)
file(MAKE_DIRECTORY ${ARM_PROGRAM_DIR})
add_custom_target(arm_programs ALL)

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
  if(P_THUMB)
    set(state -mthumb)
  else()
    set(state -marm)
  endif()
  set(flags --target=${triple} -march=${P_MARCH} -mfloat-abi=soft
      -ffreestanding -fno-builtin -nostdlib -fno-exceptions -fno-unwind-tables
      -fno-asynchronous-unwind-tables -I${ARM_RUNTIME_DIR} ${P_CFLAGS})
  set(workdir ${ARM_PROGRAM_DIR}/${name}.d)
  file(MAKE_DIRECTORY ${workdir})

  set(sources)
  foreach(src IN LISTS P_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  if(NOT P_NO_RUNTIME)
    foreach(src IN LISTS ARM_RUNTIME_SOURCES)
      list(APPEND sources ${ARM_RUNTIME_DIR}/${src})
    endforeach()
  endif()

  set(objects)
  set(index 0)
  foreach(src IN LISTS sources)
    get_filename_component(base ${src} NAME)
    set(obj ${workdir}/${index}_${base}.o)
    # The runtime's start-up and helpers are ARM code whatever the program's state.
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

  set(elf ${ARM_PROGRAM_DIR}/${name}.elf)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${ARM_LLD} -T ${P_LDSCRIPT} --no-dynamic-linker -o ${elf} ${objects}
    DEPENDS ${objects} ${P_LDSCRIPT}
    COMMENT "ARM ${name}: link" VERBATIM)
  add_custom_target(armprog_${name} DEPENDS ${elf})
  add_dependencies(arm_programs armprog_${name})
endfunction()
