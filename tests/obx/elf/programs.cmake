# ELF files for the record tests, in both byte orders: an executable, a
# relocatable object, a shared object and a RELA object, each with the
# llvm-readelf listing the tests compare against; for the copying of private
# data an object of groups and flags and one of symbols in the file's own
# tables; for the printers a shared library with version definitions and
# one that needs them, which with the executable have llvm-objdump-19's
# private headers (-p) and symbol tables (-t -T) listed.
find_program(ELF_READELF llvm-readelf-19 REQUIRED)
find_program(ELF_YAML2OBJ yaml2obj-19 REQUIRED)
find_program(ELF_MC llvm-mc-19 REQUIRED)
find_program(ELF_OBJDUMP llvm-objdump-19 REQUIRED)

add_arm_program(elf_fixture_le SOURCES ${PROGRAM_SOURCE_DIR}/fixture.c)
add_arm_program(elf_fixture_be SOURCES ${PROGRAM_SOURCE_DIR}/fixture.c BIG_ENDIAN)

set(elf_outputs)
function(elf_listing file)
  add_custom_command(OUTPUT ${file}.txt
    COMMAND sh -c "${ELF_READELF} -W -h -l -S -s -r -d ${file} > ${file}.txt"
    DEPENDS ${file} VERBATIM)
  set(elf_outputs ${elf_outputs} ${file}.txt PARENT_SCOPE)
endfunction()

foreach(order le be)
  if(order STREQUAL le)
    set(triple arm-none-eabi)
    set(yaml_endian LSB)
  else()
    set(triple armeb-none-eabi)
    set(yaml_endian MSB)
  endif()
  set(base ${ARM_PROGRAM_DIR}/elf_fixture_${order})
  set(cflags --target=${triple} -march=armv5te -mfloat-abi=soft -ffreestanding -nostdlib -O1)
  add_custom_command(OUTPUT ${base}.o
    COMMAND ${ARM_CLANG} ${cflags} -c ${PROGRAM_SOURCE_DIR}/fixture.c -o ${base}.o
    DEPENDS ${PROGRAM_SOURCE_DIR}/fixture.c VERBATIM)
  add_custom_command(OUTPUT ${base}.so
    COMMAND ${ARM_CLANG} ${cflags} -fPIC -DSHARED -c ${PROGRAM_SOURCE_DIR}/fixture.c -o ${base}.pic.o
    COMMAND ${ARM_LLD} -shared --hash-style=both -soname libfixture.so -o ${base}.so ${base}.pic.o
    DEPENDS ${PROGRAM_SOURCE_DIR}/fixture.c VERBATIM)
  set(ENDIAN ${yaml_endian})
  configure_file(${PROGRAM_SOURCE_DIR}/rela.yaml ${base}.rela.yaml @ONLY)
  add_custom_command(OUTPUT ${base}.rela.o
    COMMAND ${ELF_YAML2OBJ} ${base}.rela.yaml -o ${base}.rela.o
    DEPENDS ${base}.rela.yaml VERBATIM)
  foreach(file ${base}.elf ${base}.o ${base}.so ${base}.rela.o)
    elf_listing(${file})
  endforeach()
  add_custom_command(OUTPUT ${base}.copy.o
    COMMAND ${ELF_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/copy.s -o ${base}.copy.o
    DEPENDS ${PROGRAM_SOURCE_DIR}/copy.s VERBATIM)
  configure_file(${PROGRAM_SOURCE_DIR}/tables.yaml ${base}.tables.yaml @ONLY)
  add_custom_command(OUTPUT ${base}.tables.o
    COMMAND ${ELF_YAML2OBJ} ${base}.tables.yaml -o ${base}.tables.o
    DEPENDS ${base}.tables.yaml VERBATIM)
  add_custom_command(OUTPUT ${base}.versioned.so ${base}.uses.so
    COMMAND ${ARM_CLANG} ${cflags} -fPIC -c ${PROGRAM_SOURCE_DIR}/versioned.c -o ${base}.versioned.o
    COMMAND ${ARM_LLD} -shared --hash-style=both -soname libversioned.so
            --version-script ${PROGRAM_SOURCE_DIR}/versioned.map ${base}.versioned.o -o ${base}.versioned.so
    COMMAND ${ARM_CLANG} ${cflags} -fPIC -c ${PROGRAM_SOURCE_DIR}/uses.c -o ${base}.uses.o
    COMMAND ${ARM_LLD} -shared -soname libuses.so ${base}.uses.o ${base}.versioned.so -o ${base}.uses.so
    DEPENDS ${PROGRAM_SOURCE_DIR}/versioned.c ${PROGRAM_SOURCE_DIR}/versioned.map ${PROGRAM_SOURCE_DIR}/uses.c
    VERBATIM)
  foreach(file ${base}.elf ${base}.versioned.so ${base}.uses.so)
    add_custom_command(OUTPUT ${file}.private.txt ${file}.symbols.txt
      COMMAND sh -c "${ELF_OBJDUMP} -p ${file} > ${file}.private.txt"
      COMMAND sh -c "${ELF_OBJDUMP} -t -T ${file} > ${file}.symbols.txt"
      DEPENDS ${file} VERBATIM)
    list(APPEND elf_outputs ${file}.private.txt ${file}.symbols.txt)
  endforeach()
  list(APPEND elf_outputs ${base}.copy.o ${base}.tables.o)
endforeach()

add_custom_target(elf_fixture_listings DEPENDS ${elf_outputs})
add_dependencies(elf_fixture_listings armprog_elf_fixture_le armprog_elf_fixture_be)
add_dependencies(arm_programs elf_fixture_listings)
