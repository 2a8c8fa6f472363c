# Fixtures of the generic final link, both byte orders: start.o (llvm-mc-19),
# helper.o and lib.a (clang-19, llvm-ar-19), and ld.lld-19's link of them
# under image.ld with llvm-objcopy-19's binary, S-record and Intel hex
# images (named image.bin, image.srec, image.hex) and llvm-nm-19's listing
# of its symbols (image.nm); lone.o (llvm-mc-19) and its images the same
# way (lone.bin, lone.srec, lone.hex).
find_program(FINAL_LINK_MC llvm-mc-19 REQUIRED)
find_program(FINAL_LINK_AR llvm-ar-19 REQUIRED)
find_program(FINAL_LINK_NM llvm-nm-19 REQUIRED)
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
  set(images image.elf image.bin image.srec image.hex image.nm lone.o lone.bin lone.srec lone.hex)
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
    COMMAND ${FINAL_LINK_MC} -triple=${mc_triple} -filetype=obj ${src}/lone.s -o lone.o
    COMMAND ${ARM_LLD} -m ${emulation} -e _start -T ${src}/image.ld lone.o -o lone.elf
    COMMAND ${ARM_OBJCOPY} -O binary lone.elf lone.bin
    COMMAND ${ARM_OBJCOPY} -O srec lone.elf lone.srec
    COMMAND ${ARM_OBJCOPY} -O ihex lone.elf lone.hex
    WORKING_DIRECTORY ${dir}
    DEPENDS ${src}/start.s ${src}/helper.c ${src}/member.c ${src}/lone.s ${src}/image.ld
    COMMENT "final link: ${order} fixtures" VERBATIM)
  list(APPEND final_link_outputs ${images})
endforeach()
add_custom_target(final_link_fixtures DEPENDS ${final_link_outputs})
add_dependencies(arm_programs final_link_fixtures)
