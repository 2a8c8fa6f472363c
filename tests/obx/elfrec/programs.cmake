# Files the ELF recognition tests read, all made at build time: C++ objects
# with COMDAT groups in both byte orders, an object with more sections than
# the 16-bit header fields can count, and crafted files from YAML.
find_program(ELFREC_MC llvm-mc-19 REQUIRED)
find_program(ELFREC_YAML2OBJ yaml2obj-19 REQUIRED)
set(ELFREC_FIXTURE_DIR ${ARM_PROGRAM_DIR}/elfrec)
file(MAKE_DIRECTORY ${ELFREC_FIXTURE_DIR})
set(elfrec_outputs)

add_arm_program(elfrec_exec_le SOURCES ${PROGRAM_SOURCE_DIR}/exec.c)
add_arm_program(elfrec_exec_be SOURCES ${PROGRAM_SOURCE_DIR}/exec.c BIG_ENDIAN)
add_arm_program(elfrec_rom_le SOURCES ${PROGRAM_SOURCE_DIR}/exec.c LDSCRIPT ${PROGRAM_SOURCE_DIR}/rom.ld)
add_arm_program(elfrec_rom_be SOURCES ${PROGRAM_SOURCE_DIR}/exec.c LDSCRIPT ${PROGRAM_SOURCE_DIR}/rom.ld BIG_ENDIAN)

foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
  else()
    set(triple arm-none-eabi)
  endif()
  set(out ${ELFREC_FIXTURE_DIR}/groups_${order}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${ARM_CLANG} --target=${triple} -march=armv5te -mfloat-abi=soft -O0 -ffreestanding
            -fno-exceptions -c ${PROGRAM_SOURCE_DIR}/groups.cpp -o ${out}
    DEPENDS ${PROGRAM_SOURCE_DIR}/groups.cpp COMMENT "elfrec: groups_${order}.o" VERBATIM)
  list(APPEND elfrec_outputs ${out})
endforeach()

set(many_s ${ELFREC_FIXTURE_DIR}/many_sections.s)
set(many_o ${ELFREC_FIXTURE_DIR}/many_sections.o)
add_custom_command(OUTPUT ${many_o}
  COMMAND ${CMAKE_COMMAND} -DCOUNT=32700 -DOUT=${many_s} -P ${PROGRAM_SOURCE_DIR}/many_sections.cmake
  COMMAND ${ELFREC_MC} -triple=armv5te-none-eabi -filetype=obj ${many_s} -o ${many_o}
  DEPENDS ${PROGRAM_SOURCE_DIR}/many_sections.cmake COMMENT "elfrec: many_sections.o" VERBATIM)
list(APPEND elfrec_outputs ${many_o})

foreach(count IN ITEMS 200 300)
  set(yaml ${ELFREC_FIXTURE_DIR}/strtab_chain_${count}.yaml)
  set(out ${ELFREC_FIXTURE_DIR}/strtab_chain_${count}.elf)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DCOUNT=${count} -DOUT=${yaml} -P ${PROGRAM_SOURCE_DIR}/strtab_chain.cmake
    COMMAND ${ELFREC_YAML2OBJ} ${yaml} -o ${out}
    DEPENDS ${PROGRAM_SOURCE_DIR}/strtab_chain.cmake COMMENT "elfrec: strtab_chain_${count}.elf" VERBATIM)
  list(APPEND elfrec_outputs ${out})
endforeach()

file(GLOB elfrec_yaml CONFIGURE_DEPENDS ${PROGRAM_SOURCE_DIR}/yaml/*.yaml)
foreach(yaml IN LISTS elfrec_yaml)
  get_filename_component(base ${yaml} NAME_WE)
  set(out ${ELFREC_FIXTURE_DIR}/${base}.elf)
  add_custom_command(OUTPUT ${out} COMMAND ${ELFREC_YAML2OBJ} ${yaml} -o ${out}
    DEPENDS ${yaml} COMMENT "elfrec: ${base}.elf" VERBATIM)
  list(APPEND elfrec_outputs ${out})
endforeach()

# llvm-readelf's view of the files that the tests compare the library with.
find_program(ELFREC_READELF llvm-readelf-19 REQUIRED)
set(elfrec_dumps)
foreach(file IN ITEMS ${ELFREC_FIXTURE_DIR}/groups_le.o ${ELFREC_FIXTURE_DIR}/groups_be.o
                      ${ELFREC_FIXTURE_DIR}/many_sections.o ${ARM_PROGRAM_DIR}/elfrec_exec_le.elf
                      ${ARM_PROGRAM_DIR}/elfrec_exec_be.elf ${ARM_PROGRAM_DIR}/elfrec_rom_le.elf
                      ${ARM_PROGRAM_DIR}/elfrec_rom_be.elf)
  get_filename_component(base ${file} NAME)
  set(dump ${ELFREC_FIXTURE_DIR}/${base}.readelf)
  add_custom_command(OUTPUT ${dump}
    COMMAND ${ELFREC_READELF} --elf-output-style=LLVM --file-header --sections --program-headers
            --section-groups --arch-specific ${file} > ${dump}
    DEPENDS ${file} COMMENT "elfrec: llvm-readelf of ${base}" VERBATIM)
  list(APPEND elfrec_dumps ${dump})
endforeach()

add_custom_target(elfrec_fixtures DEPENDS ${elfrec_outputs} ${elfrec_dumps})
add_dependencies(elfrec_fixtures armprog_elfrec_exec_le armprog_elfrec_exec_be armprog_elfrec_rom_le
                 armprog_elfrec_rom_be)
add_dependencies(arm_programs elfrec_fixtures)
