# Files the ELF symbol, version and relocation tests read, made at build
# time with clang-19, llvm-mc-19, ld.lld-19 and yaml2obj-19, each with the
# llvm-readelf listing (-W -S -s --dyn-syms -r -V) and llvm-nm listings
# (plain and -D) the tests compare with.
find_program(ELFSYMS_MC llvm-mc-19 REQUIRED)
find_program(ELFSYMS_YAML2OBJ yaml2obj-19 REQUIRED)
find_program(ELFSYMS_READELF llvm-readelf-19 REQUIRED)
find_program(ELFSYMS_NM llvm-nm-19 REQUIRED)
set(ELFSYMS_DIR ${ARM_PROGRAM_DIR}/elfsyms)
file(MAKE_DIRECTORY ${ELFSYMS_DIR})
set(elfsyms_outputs)

function(elfsyms_listing file)
  add_custom_command(OUTPUT ${file}.txt
    COMMAND sh -c "${ELFSYMS_READELF} -W -S -s --dyn-syms -r -V ${file} > ${file}.txt"
    COMMAND sh -c "${ELFSYMS_NM} ${file} > ${file}.nm 2>/dev/null || true"
    COMMAND sh -c "${ELFSYMS_NM} -D ${file} > ${file}.nmd 2>/dev/null || true"
    DEPENDS ${file} VERBATIM)
  set(elfsyms_outputs ${elfsyms_outputs} ${file} ${file}.txt PARENT_SCOPE)
endfunction()

set(src ${PROGRAM_SOURCE_DIR})
foreach(order le be)
  if(order STREQUAL le)
    set(triple arm-none-eabi)
    set(mctriple armv5te-none-eabi)
  else()
    set(triple armeb-none-eabi)
    set(mctriple armebv5te-none-eabi)
  endif()
  set(base ${ELFSYMS_DIR}/${order})
  set(cflags --target=${triple} -march=armv5te -mfloat-abi=soft -O1 -ffreestanding -fcommon)
  # clang always gives ARM code an exception index; the plain objects have it removed.
  set(strip_exidx --remove-section=.ARM.exidx --remove-section=.rel.ARM.exidx)
  add_custom_command(OUTPUT ${base}_mixed.o ${base}_plain.o ${base}_other.o ${base}_other_plain.o
    COMMAND ${ARM_CLANG} ${cflags} -c ${src}/mixed.c -o ${base}_mixed.o
    COMMAND ${ARM_OBJCOPY} ${strip_exidx} ${base}_mixed.o ${base}_plain.o
    COMMAND ${ARM_CLANG} ${cflags} -c ${src}/other.c -o ${base}_other.o
    COMMAND ${ARM_OBJCOPY} ${strip_exidx} ${base}_other.o ${base}_other_plain.o
    DEPENDS ${src}/mixed.c ${src}/other.c VERBATIM)
  add_custom_command(OUTPUT ${base}_mixed.elf ${base}_emit.elf ${base}_plain.elf
    COMMAND ${ARM_LLD} -e _start ${base}_mixed.o ${base}_other.o -o ${base}_mixed.elf
    COMMAND ${ARM_LLD} -e _start --emit-relocs ${base}_mixed.o ${base}_other.o -o ${base}_emit.elf
    COMMAND ${ARM_LLD} -e _start ${base}_plain.o ${base}_other_plain.o -o ${base}_plain.elf
    DEPENDS ${base}_mixed.o ${base}_plain.o ${base}_other.o ${base}_other_plain.o VERBATIM)
  add_custom_command(OUTPUT ${base}_libvers.so ${base}_uselib.elf
    COMMAND ${ARM_CLANG} ${cflags} -fPIC -c ${src}/lib.c -o ${base}_lib.o
    COMMAND ${ARM_LLD} -shared --version-script ${src}/versions.map -soname libvers.so ${base}_lib.o
            -o ${base}_libvers.so
    COMMAND ${ARM_CLANG} ${cflags} -c ${src}/uselib.c -o ${base}_uselib.o
    COMMAND ${ARM_LLD} -e _start ${base}_uselib.o ${base}_libvers.so -o ${base}_uselib.elf
    DEPENDS ${src}/lib.c ${src}/uselib.c ${src}/versions.map VERBATIM)
  add_custom_command(OUTPUT ${base}_relocs.o ${base}_callee.o ${base}_relocs.elf ${base}_relocs_r.o
    COMMAND ${ELFSYMS_MC} -triple=${mctriple} -filetype=obj ${src}/relocs.s -o ${base}_relocs.o
    COMMAND ${ELFSYMS_MC} -triple=${mctriple} -filetype=obj ${src}/callee.s -o ${base}_callee.o
    COMMAND ${ARM_LLD} -e _start --emit-relocs ${base}_callee.o ${base}_relocs.o -o ${base}_relocs.elf
    COMMAND ${ARM_LLD} -r ${base}_callee.o ${base}_relocs.o -o ${base}_relocs_r.o
    DEPENDS ${src}/relocs.s ${src}/callee.s VERBATIM)
  foreach(file mixed.o plain.o mixed.elf emit.elf plain.elf libvers.so uselib.elf relocs.o callee.o relocs.elf
               relocs_r.o)
    elfsyms_listing(${base}_${file})
  endforeach()
endforeach()

# The generic vectors: i386 (little-endian) and powerpc (big-endian).
foreach(triple i386-linux-gnu powerpc-linux-gnu)
  string(REGEX REPLACE "-.*" "" arch ${triple})
  set(base ${ELFSYMS_DIR}/${arch})
  add_custom_command(OUTPUT ${base}_lib.o ${base}_libvers.so
    COMMAND ${ARM_CLANG} --target=${triple} -O1 -fPIC -c ${src}/lib.c -o ${base}_lib.o
    COMMAND ${ARM_LLD} -shared --version-script ${src}/versions.map -soname libvers.so ${base}_lib.o
            -o ${base}_libvers.so
    DEPENDS ${src}/lib.c ${src}/versions.map VERBATIM)
  elfsyms_listing(${base}_lib.o)
  elfsyms_listing(${base}_libvers.so)
endforeach()

file(GLOB elfsyms_yaml CONFIGURE_DEPENDS ${src}/yaml/*.yaml)
foreach(yaml IN LISTS elfsyms_yaml)
  get_filename_component(name ${yaml} NAME_WE)
  add_custom_command(OUTPUT ${ELFSYMS_DIR}/${name}.elf
    COMMAND ${ELFSYMS_YAML2OBJ} ${yaml} -o ${ELFSYMS_DIR}/${name}.elf
    DEPENDS ${yaml} VERBATIM)
  list(APPEND elfsyms_outputs ${ELFSYMS_DIR}/${name}.elf)
endforeach()

add_custom_target(elfsyms_fixtures DEPENDS ${elfsyms_outputs})
add_dependencies(arm_programs elfsyms_fixtures)
