# Files the copy tests copy, all made at build time in ${ARM_PROGRAM_DIR}/copy:
#  - per byte order (le, be): clang-19 objects of ARM code with common
#    symbols (main.o, thumb.o, with Thumb code) and of C++ code in COMDAT
#    groups (groups.o); llvm-mc-19's comdat.o, groups without relocations; prog.elf, their ld.lld-19 link with the runtime of
#    tests/armrt keeping its relocations (--emit-relocs), which the tests run
#    and link again from copies; runtime.txt, the runtime objects' paths;
#    libcopy.so, a shared library with versioned definitions.
#  - for the generic vectors: i686 (little-endian) and powerpc (big-endian)
#    objects without relocations and their ld.lld-19 executables.
#  - many.o: llvm-mc-19's object of 65,000 sections, each with a word that
#    relocates against a global symbol, 130,005 section headers in all.
find_program(COPY_MC llvm-mc-19 REQUIRED)
set(COPY_FIXTURE_DIR ${ARM_PROGRAM_DIR}/copy)
set(copy_outputs)
set(src ${PROGRAM_SOURCE_DIR})
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
    set(mc_triple armebv5te-none-eabi)
  else()
    set(triple arm-none-eabi)
    set(mc_triple armv5te-none-eabi)
  endif()
  set(dir ${COPY_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  set(flags --target=${triple} -march=armv5te -mfloat-abi=soft -ffreestanding -fno-builtin -nostdlib
      -fno-exceptions -fno-rtti -fno-unwind-tables -fno-asynchronous-unwind-tables -I${ARM_RUNTIME_DIR} -O1 -fcommon)
  set(runtime_sources)
  foreach(file IN LISTS ARM_RUNTIME_SOURCES)
    list(APPEND runtime_sources ${ARM_RUNTIME_DIR}/${file})
  endforeach()
  arm_objects(runtime copy_runtime_${order} FALSE "${flags}" ${runtime_sources})
  string(JOIN "\n" runtime_list ${runtime})
  file(WRITE ${dir}/runtime.txt "${runtime_list}\n")
  add_custom_command(OUTPUT ${dir}/main.o ${dir}/thumb.o ${dir}/groups.o ${dir}/prog.elf
    COMMAND ${ARM_CLANG} ${flags} -marm -c ${src}/main.c -o ${dir}/main.o
    COMMAND ${ARM_CLANG} ${flags} -mthumb -c ${src}/thumb.c -o ${dir}/thumb.o
    COMMAND ${ARM_CLANG} ${flags} -marm -c ${src}/groups.cpp -o ${dir}/groups.o
    COMMAND ${ARM_LLD} -T ${ARM_RUNTIME_DIR}/link.ld --no-dynamic-linker --emit-relocs -o ${dir}/prog.elf
            ${runtime} ${dir}/main.o ${dir}/thumb.o ${dir}/groups.o
    DEPENDS ${src}/main.c ${src}/thumb.c ${src}/groups.cpp ${runtime} ${ARM_RUNTIME_DIR}/link.ld
            ${ARM_RUNTIME_DIR}/armrt.h
    COMMENT "copy: ${order} program and its objects" VERBATIM)
  add_custom_command(OUTPUT ${dir}/libcopy.so
    COMMAND ${ARM_CLANG} --target=${triple} -march=armv5te -mfloat-abi=soft -O1 -fPIC -ffreestanding
            -fno-unwind-tables -fno-asynchronous-unwind-tables -c ${src}/shlib.c -o ${dir}/shlib.o
    COMMAND ${ARM_LLD} -shared --version-script ${src}/shlib.map -soname libcopy.so ${dir}/shlib.o
            -o ${dir}/libcopy.so
    DEPENDS ${src}/shlib.c ${src}/shlib.map COMMENT "copy: ${order} shared library" VERBATIM)
  add_custom_command(OUTPUT ${dir}/comdat.o
    COMMAND ${COPY_MC} -triple=${mc_triple} -filetype=obj ${src}/comdat.s -o ${dir}/comdat.o
    DEPENDS ${src}/comdat.s COMMENT "copy: ${order} COMDAT groups" VERBATIM)
  list(APPEND copy_outputs ${dir}/prog.elf ${dir}/libcopy.so ${dir}/comdat.o)
endforeach()

foreach(pair IN ITEMS i686-linux-gnu:elf_i386:i686 powerpc-linux-gnu:elf32ppc:powerpc)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 triple)
  list(GET pair 1 emulation)
  list(GET pair 2 base)
  set(out ${COPY_FIXTURE_DIR}/${base})
  add_custom_command(OUTPUT ${out}.o ${out}.elf
    COMMAND ${ARM_CLANG} --target=${triple} -O1 -ffreestanding -fno-pic -fno-unwind-tables
            -fno-asynchronous-unwind-tables -c ${src}/generic.c -o ${out}.o
    COMMAND ${ARM_LLD} -m ${emulation} -static -e generic_entry ${out}.o -o ${out}.elf
    DEPENDS ${src}/generic.c COMMENT "copy: ${base} object and executable" VERBATIM)
  list(APPEND copy_outputs ${out}.o ${out}.elf)
endforeach()

set(many_s ${COPY_FIXTURE_DIR}/many.s)
add_custom_command(OUTPUT ${COPY_FIXTURE_DIR}/many.o
  COMMAND ${CMAKE_COMMAND} -DCOUNT=65000 -DOUT=${many_s} -P ${src}/many_sections.cmake
  COMMAND ${COPY_MC} -triple=armv5te-none-eabi -filetype=obj ${many_s} -o ${COPY_FIXTURE_DIR}/many.o
  DEPENDS ${src}/many_sections.cmake COMMENT "copy: 65,000 relocated sections" VERBATIM)
list(APPEND copy_outputs ${COPY_FIXTURE_DIR}/many.o)

add_custom_target(copy_fixtures DEPENDS ${copy_outputs})
add_dependencies(arm_programs copy_fixtures)
