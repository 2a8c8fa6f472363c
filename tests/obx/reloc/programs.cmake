# An object whose words llvm-mc leaves for the linker, in both byte orders,
# and ld.lld's link of it: the relocations, the unrelocated and linked words
# and the linked symbols, for the relocation engine's tests.
find_program(RELOC_MC llvm-mc-19 REQUIRED)
find_program(RELOC_READELF llvm-readelf-19 REQUIRED)
find_program(RELOC_NM llvm-nm-19 REQUIRED)
find_program(RELOC_OBJCOPY llvm-objcopy-19 REQUIRED)
find_program(RELOC_LLD ld.lld-19 REQUIRED)

set(reloc_dir ${ARM_PROGRAM_DIR}/reloc)
file(MAKE_DIRECTORY ${reloc_dir})
set(reloc_outputs)
foreach(order le be)
  if(order STREQUAL le)
    set(triple armv5te-none-eabi)
  else()
    set(triple armebv5te-none-eabi)
  endif()
  set(base ${reloc_dir}/${order})
  add_custom_command(OUTPUT ${base}.rel ${base}.nm ${base}.refs ${base}.linked
    COMMAND ${RELOC_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/refs.s -o ${base}_refs.o
    COMMAND ${RELOC_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/defs.s -o ${base}_defs.o
    COMMAND ${RELOC_LLD} -Ttext=0x8000 -e refs_start ${base}_refs.o ${base}_defs.o -o ${base}.elf
    COMMAND sh -c "${RELOC_READELF} -r ${base}_refs.o > ${base}.rel"
    COMMAND sh -c "${RELOC_NM} ${base}.elf > ${base}.nm"
    COMMAND ${RELOC_OBJCOPY} -O binary --only-section=.text ${base}_refs.o ${base}.refs
    COMMAND ${RELOC_OBJCOPY} -O binary --only-section=.text ${base}.elf ${base}.linked
    DEPENDS ${PROGRAM_SOURCE_DIR}/refs.s ${PROGRAM_SOURCE_DIR}/defs.s
    COMMENT "Relocations of refs.s (${order})" VERBATIM)
  list(APPEND reloc_outputs ${base}.rel ${base}.nm ${base}.refs ${base}.linked)
endforeach()
add_custom_target(reloc_fixtures DEPENDS ${reloc_outputs})
add_dependencies(arm_programs reloc_fixtures)
