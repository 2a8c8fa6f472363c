# Fixtures of the link tests, both byte orders.
#  - lib.a (llvm-ar-19) and the objects that scan it (llvm-mc-19, clang-19),
#    with ld.lld-19's --why-extract listing of the members it pulls for
#    main.o; commons.o and mdef.o for the common cases, which ld.lld-19
#    settles otherwise and so are not compared with it.
#  - reloc.o (llvm-mc-19) with reloc.data: the .data section of its
#    ld.lld-19 link with every allocated section at 0.
#  - dwarf.o: clang-19 -gdwarf-2 -ffunction-sections.
#  - reloc.emit.elf: the link of reloc.o keeping its relocations.
#  - crafted.o (yaml2obj-19, little-endian only): what no assembler makes.
find_program(LINK_MC llvm-mc-19 REQUIRED)
find_program(LINK_YAML2OBJ yaml2obj-19 REQUIRED)
find_program(LINK_AR llvm-ar-19 REQUIRED)
set(LINK_FIXTURE_DIR ${ARM_PROGRAM_DIR}/link)
set(link_outputs)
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
  set(dir ${LINK_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  set(src ${PROGRAM_SOURCE_DIR})
  set(mc ${LINK_MC} -triple=${mc_triple} -filetype=obj)
  set(cc ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -ffreestanding -c)
  add_custom_command(OUTPUT ${dir}/lib.a ${dir}/main.o ${dir}/commons.o ${dir}/mdef.o ${dir}/why.txt
    COMMAND ${mc} ${src}/main.s -o ${dir}/main.o
    COMMAND ${mc} ${src}/m0_c.s -o ${dir}/m0_c.o
    COMMAND ${mc} ${src}/m1_a.s -o ${dir}/m1_a.o
    COMMAND ${cc} ${src}/m2_b.c -o ${dir}/m2_b.o
    COMMAND ${mc} ${src}/mw.s -o ${dir}/mw.o
    COMMAND ${mc} ${src}/mcom.s -o ${dir}/mcom.o
    COMMAND ${mc} ${src}/commons.s -o ${dir}/commons.o
    COMMAND ${mc} ${src}/mdef.s -o ${dir}/mdef.o
    COMMAND ${CMAKE_COMMAND} -E rm -f ${dir}/lib.a
    COMMAND ${LINK_AR} rcs lib.a m0_c.o m1_a.o m2_b.o mw.o mcom.o mdef.o
    COMMAND ${ARM_LLD} -m ${emulation} --why-extract=${dir}/why.txt --unresolved-symbols=ignore-all
            main.o lib.a -o ${dir}/main.elf
    WORKING_DIRECTORY ${dir}
    DEPENDS ${src}/main.s ${src}/m0_c.s ${src}/m1_a.s ${src}/m2_b.c ${src}/mw.s ${src}/mcom.s
            ${src}/commons.s ${src}/mdef.s
    COMMENT "link: ${order} archive fixtures" VERBATIM)
  add_custom_command(OUTPUT ${dir}/reloc.o ${dir}/reloc.data ${dir}/dwarf.o ${dir}/reloc.emit.elf
    COMMAND ${mc} ${src}/reloc.s -o ${dir}/reloc.o
    COMMAND ${ARM_LLD} -m ${emulation} -e 0 --no-check-sections -T ${src}/zero.ld ${dir}/reloc.o -o ${dir}/reloc.elf
    COMMAND ${ARM_LLD} -m ${emulation} -e 0 --no-check-sections --emit-relocs -T ${src}/zero.ld ${dir}/reloc.o
            -o ${dir}/reloc.emit.elf
    COMMAND ${ARM_OBJCOPY} -O binary --only-section=.data ${dir}/reloc.elf ${dir}/reloc.data
    COMMAND ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -ffreestanding -gdwarf-2 -ffunction-sections
            -c ${src}/dwarf.c -o ${dir}/dwarf.o
    DEPENDS ${src}/reloc.s ${src}/zero.ld ${src}/dwarf.c
    COMMENT "link: ${order} relocated-read fixtures" VERBATIM)
  list(APPEND link_outputs ${dir}/lib.a ${dir}/why.txt ${dir}/reloc.data ${dir}/dwarf.o)
endforeach()
add_custom_command(OUTPUT ${LINK_FIXTURE_DIR}/crafted.o
  COMMAND ${LINK_YAML2OBJ} ${PROGRAM_SOURCE_DIR}/crafted.yaml -o ${LINK_FIXTURE_DIR}/crafted.o
  DEPENDS ${PROGRAM_SOURCE_DIR}/crafted.yaml COMMENT "link: crafted.o" VERBATIM)
list(APPEND link_outputs ${LINK_FIXTURE_DIR}/crafted.o)
add_custom_target(link_fixtures DEPENDS ${link_outputs})
add_dependencies(arm_programs link_fixtures)
