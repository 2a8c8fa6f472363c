# Fixtures of duplicate-section removal, both byte orders, from clang-19:
# dup1.o and dup2.o (ARM and Thumb) each hold twice() in a COMDAT group of
# two members, with ld.lld-19's map of their link (dup.map); dup2l.o is
# dup2.o with the group removed and its code renamed to a link-once section
# by llvm-objcopy-19.  var1.o and var2.o each hold shared_value in a
# single-member group; var2l.o is var2.o made link-once the same way.
# note1.o to note3.o hold one note section each (note2.o: the same size,
# other contents; note3.o: another size).  gen1.o and gen2.o (llvm-mc-19,
# i686) hold one COMDAT group each, without relocations.
set(DEDUP_FIXTURE_DIR ${ARM_PROGRAM_DIR}/elflink-dedup)
set(dedup_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
    set(emulation armelfb)
  else()
    set(triple arm-none-eabi)
    set(emulation armelf)
  endif()
  set(src ${PROGRAM_SOURCE_DIR})
  set(cc ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -ffreestanding -fno-exceptions -std=c++17
         -ffunction-sections -fdata-sections -c)
  foreach(isa IN ITEMS arm thumb)
    set(dir ${DEDUP_FIXTURE_DIR}/${order}/${isa})
    file(MAKE_DIRECTORY ${dir})
    set(isa_flag -marm)
    if(isa STREQUAL thumb)
      set(isa_flag -mthumb)
    endif()
    set(outputs dup1.o dup2.o dup2l.o dup.map)
    list(TRANSFORM outputs PREPEND ${dir}/)
    add_custom_command(OUTPUT ${outputs}
      COMMAND ${cc} ${isa_flag} -DUSER=one ${src}/dup.cpp -o dup1.o
      COMMAND ${cc} ${isa_flag} -DUSER=two ${src}/dup.cpp -o dup2.o
      COMMAND ${ARM_LLD} -m ${emulation} -e _Z3onei dup1.o dup2.o -Map=dup.map -o dup.elf
      COMMAND ${ARM_OBJCOPY} --remove-section .group
              --rename-section .text._Z5twicei=.zyx.linkonce.t._Z5twicei dup2.o dup2l.o
      WORKING_DIRECTORY ${dir}
      DEPENDS ${src}/dup.cpp
      COMMENT "Duplicate sections: ${order} ${isa} groups" VERBATIM)
    list(APPEND dedup_outputs ${outputs})
  endforeach()
  set(dir ${DEDUP_FIXTURE_DIR}/${order})
  set(outputs var1.o var2.o var2l.o note1.o note2.o note3.o)
  list(TRANSFORM outputs PREPEND ${dir}/)
  set(as ${ARM_CLANG} --target=${triple} -c)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${cc} -DUSER=use1 ${src}/var.cpp -o var1.o
    COMMAND ${cc} -DUSER=use2 ${src}/var.cpp -o var2.o
    COMMAND ${ARM_OBJCOPY} --remove-section .group
            --rename-section .data.shared_value=.zyx.linkonce.d.shared_value var2.o var2l.o
    COMMAND ${as} -DDESCSZ=4 -DVALUE=1 ${src}/note.S -o note1.o
    COMMAND ${as} -DDESCSZ=4 -DVALUE=2 ${src}/note.S -o note2.o
    COMMAND ${as} -DDESCSZ=8 -DVALUE=1 ${src}/note.S -o note3.o
    WORKING_DIRECTORY ${dir}
    DEPENDS ${src}/var.cpp ${src}/note.S
    COMMENT "Duplicate sections: ${order} link-once and notes" VERBATIM)
  list(APPEND dedup_outputs ${outputs})
endforeach()
find_program(DEDUP_MC llvm-mc-19 REQUIRED)
set(dir ${DEDUP_FIXTURE_DIR}/i686)
file(MAKE_DIRECTORY ${dir})
add_custom_command(OUTPUT ${dir}/gen1.o ${dir}/gen2.o
  COMMAND ${DEDUP_MC} -triple=i686-unknown-linux-gnu -filetype=obj ${PROGRAM_SOURCE_DIR}/generic.s -o gen1.o
  COMMAND ${DEDUP_MC} -triple=i686-unknown-linux-gnu -filetype=obj ${PROGRAM_SOURCE_DIR}/generic.s -o gen2.o
  WORKING_DIRECTORY ${dir}
  DEPENDS ${PROGRAM_SOURCE_DIR}/generic.s
  COMMENT "Duplicate sections: i686 groups" VERBATIM)
list(APPEND dedup_outputs ${dir}/gen1.o ${dir}/gen2.o)
add_custom_target(elflink_dedup_fixtures DEPENDS ${dedup_outputs})
add_dependencies(arm_programs elflink_dedup_fixtures)
