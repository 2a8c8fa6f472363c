# Fixtures of the generic final link, both byte orders: start.o (llvm-mc-19),
# helper.o and lib.a (clang-19, llvm-ar-19), and ld.lld-19's link of them
# under image.ld with llvm-objcopy-19's binary, S-record and Intel hex
# images (named image.bin, image.srec, image.hex) and llvm-nm-19's listing
# of its symbols (image.nm); lone.o (llvm-mc-19) and its images the same
# way (lone.bin, lone.srec, lone.hex); the symbols of the link made with
# ld.lld-19's -x, -X, -s and -S, as listed by llvm-nm-19 (image-x.nm and so on);
# once.o (llvm-mc-19), a link-once section; ld.lld-19 -r's link of the
# three inputs without unwinding tables (relocatable.o) with
# llvm-readelf-19 -r's listing of it (relocatable.rel).
find_program(FINAL_LINK_MC llvm-mc-19 REQUIRED)
find_program(FINAL_LINK_AR llvm-ar-19 REQUIRED)
find_program(FINAL_LINK_NM llvm-nm-19 REQUIRED)
find_program(FINAL_LINK_READELF llvm-readelf-19 REQUIRED)
set(FINAL_LINK_FIXTURE_DIR ${ARM_PROGRAM_DIR}/final-link)
set(final_link_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
    set(mc_triple armebv5te-none-eabi)
    set(emulation armelfb)
  else()
    set(triple arm-none-eabi)
    set(mc_triple armv5te-none-eabi)
    set(emulation armelf)
  endif()
  set(dir ${FINAL_LINK_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  set(src ${PROGRAM_SOURCE_DIR})
  set(cc ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -ffreestanding -fno-unwind-tables
         -fno-asynchronous-unwind-tables -c)
  set(images image.elf image.bin image.srec image.hex image.nm lone.o lone.bin lone.srec lone.hex
             image-x.nm image-X.nm image-s.nm image-S.nm once.o relocatable.rel)
  list(TRANSFORM images PREPEND ${dir}/)
  add_custom_command(OUTPUT ${dir}/start.o ${dir}/helper.o ${dir}/lib.a ${images}
    COMMAND ${FINAL_LINK_MC} -triple=${mc_triple} -filetype=obj ${src}/start.s -o start.o
    COMMAND ${cc} ${src}/helper.c -o helper.o
    COMMAND ${cc} ${src}/member.c -o member.o
    COMMAND ${CMAKE_COMMAND} -E rm -f lib.a
    COMMAND ${FINAL_LINK_AR} rcs lib.a member.o
    COMMAND ${ARM_LLD} -m ${emulation} -e _start -T ${src}/image.ld start.o helper.o lib.a -o image.elf
    COMMAND ${ARM_OBJCOPY} -O binary image.elf image.bin
    COMMAND ${ARM_OBJCOPY} -O srec image.elf image.srec
    COMMAND ${ARM_OBJCOPY} -O ihex image.elf image.hex
    COMMAND ${FINAL_LINK_NM} --defined-only image.elf > image.nm
    COMMAND ${ARM_LLD} -m ${emulation} -e _start -x -T ${src}/image.ld start.o helper.o lib.a -o image-x.elf
    COMMAND ${FINAL_LINK_NM} --defined-only image-x.elf > image-x.nm
    COMMAND ${ARM_LLD} -m ${emulation} -e _start -X -T ${src}/image.ld start.o helper.o lib.a -o image-X.elf
    COMMAND ${FINAL_LINK_NM} --defined-only image-X.elf > image-X.nm
    COMMAND ${ARM_LLD} -m ${emulation} -e _start -s -T ${src}/image.ld start.o helper.o lib.a -o image-s.elf
    COMMAND ${FINAL_LINK_NM} --defined-only image-s.elf > image-s.nm
    COMMAND ${ARM_LLD} -m ${emulation} -e _start -S -T ${src}/image.ld start.o helper.o lib.a -o image-S.elf
    COMMAND ${FINAL_LINK_NM} --defined-only image-S.elf > image-S.nm
    COMMAND ${FINAL_LINK_MC} -triple=${mc_triple} -filetype=obj ${src}/lone.s -o lone.o
    COMMAND ${FINAL_LINK_MC} -triple=${mc_triple} -filetype=obj ${src}/once.s -o once.o
    COMMAND ${ARM_LLD} -m ${emulation} -r -T ${src}/relocatable.ld start.o helper.o lib.a -o relocatable.o
    COMMAND ${FINAL_LINK_READELF} -r relocatable.o > relocatable.rel
    COMMAND ${ARM_LLD} -m ${emulation} -e _start -T ${src}/image.ld lone.o -o lone.elf
    COMMAND ${ARM_OBJCOPY} -O binary lone.elf lone.bin
    COMMAND ${ARM_OBJCOPY} -O srec lone.elf lone.srec
    COMMAND ${ARM_OBJCOPY} -O ihex lone.elf lone.hex
    WORKING_DIRECTORY ${dir}
    DEPENDS ${src}/start.s ${src}/helper.c ${src}/member.c ${src}/lone.s ${src}/once.s ${src}/image.ld ${src}/relocatable.ld
    COMMENT "final link: ${order} fixtures" VERBATIM)
  list(APPEND final_link_outputs ${images})
endforeach()
# data.o and more.o (llvm-mc-19) for i686 and powerpc: data objects without
# relocations for the generic ELF vectors.
foreach(machine IN ITEMS i686 powerpc)
  set(dir ${FINAL_LINK_FIXTURE_DIR}/${machine})
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${dir}/data.o ${dir}/more.o
    COMMAND ${FINAL_LINK_MC} -triple=${machine}-unknown-linux-gnu -filetype=obj ${PROGRAM_SOURCE_DIR}/data.s
            -o ${dir}/data.o
    COMMAND ${FINAL_LINK_MC} -triple=${machine}-unknown-linux-gnu -filetype=obj ${PROGRAM_SOURCE_DIR}/more.s
            -o ${dir}/more.o
    DEPENDS ${PROGRAM_SOURCE_DIR}/data.s ${PROGRAM_SOURCE_DIR}/more.s
    COMMENT "final link: ${machine} data objects" VERBATIM)
  list(APPEND final_link_outputs ${dir}/data.o ${dir}/more.o)
endforeach()
add_custom_target(final_link_fixtures DEPENDS ${final_link_outputs})
add_dependencies(arm_programs final_link_fixtures)
