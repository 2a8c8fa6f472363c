# Immediate-kind fixtures in both byte orders: llvm-mc-19 objects, their
# relocations and unrelocated .text, and ld.lld-19's link of each (its .text,
# symbols and section table; big-endian ones also as BE8); bad.s is a link
# that ld.lld-19 must refuse, its messages kept.
find_program(IMM_MC llvm-mc-19 REQUIRED)
find_program(IMM_READELF llvm-readelf-19 REQUIRED)
find_program(IMM_NM llvm-nm-19 REQUIRED)
find_program(IMM_OBJCOPY llvm-objcopy-19 REQUIRED)
find_program(IMM_LLD ld.lld-19 REQUIRED)

set(imm_dir ${ARM_PROGRAM_DIR}/elf32-arm-imm)
file(MAKE_DIRECTORY ${imm_dir})
set(imm_arm_syms --defsym=far=0x12345678 --defsym=near0=0x8084 --defsym=near1=0x8400 --defsym=near2=0x12b00
    --defsym=near3=0x123458 --defsym=back=0x703c --defsym=backl=0x7100 --defsym=back0=0x7f80)
set(imm_thumb_syms --defsym=far=0x12345678 --defsym=fwd=0x88000 --defsym=back=0x7c00 --defsym=nearf=0x8ff0
    --defsym=nearb=0x7100)
set(imm_thumb5_syms --defsym=fwd=0x8400 --defsym=back=0x7c00 --defsym=near8=0x8080 --defsym=back8=0x7f80)
set(imm_bad_syms --defsym=split=0x9234 --defsym=split3=0x345678)
set(imm_outputs)
foreach(order le be)
  if(order STREQUAL le)
    set(arch arm)
  else()
    set(arch armeb)
  endif()
  foreach(fixture arm thumb thumb5 bad)
    if(fixture STREQUAL thumb5)
      set(triple ${arch}v5te-none-eabi)
      string(REPLACE arm thumb triple ${triple})
    elseif(fixture STREQUAL thumb)
      set(triple ${arch}v7a-none-eabi)
      string(REPLACE arm thumb triple ${triple})
    else()
      set(triple ${arch}v7a-none-eabi)
    endif()
    set(base ${imm_dir}/${order}_${fixture})
    set(objects ${base}.o)
    set(depends ${PROGRAM_SOURCE_DIR}/${fixture}.s)
    set(extra)
    if(fixture STREQUAL arm)
      list(APPEND objects ${base}_defs.o)
      list(APPEND depends ${PROGRAM_SOURCE_DIR}/defs.s)
      set(extra COMMAND ${IMM_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/defs.s -o ${base}_defs.o)
    endif()
    if(fixture STREQUAL bad)
      list(JOIN imm_bad_syms " " bad_syms)
      set(link COMMAND sh -c "! ${IMM_LLD} -Ttext=0x8000 ${bad_syms} ${base}.o -o ${base}.elf 2> ${base}.err")
      set(outputs ${base}.rel ${base}.refs ${base}.err)
      set(listings)
    else()
      set(link COMMAND ${IMM_LLD} -Ttext=0x8000 ${imm_${fixture}_syms} ${objects} -o ${base}.elf)
      set(outputs ${base}.rel ${base}.refs ${base}.nm ${base}.sections ${base}.linked)
      set(listings
        COMMAND sh -c "${IMM_NM} ${base}.elf > ${base}.nm"
        COMMAND sh -c "${IMM_READELF} -S -W ${base}.elf > ${base}.sections"
        COMMAND ${IMM_OBJCOPY} -O binary --only-section=.text ${base}.elf ${base}.linked)
      if(order STREQUAL be)
        list(APPEND outputs ${base}_be8.linked)
        list(APPEND listings
          COMMAND ${IMM_LLD} --be8 -Ttext=0x8000 ${imm_${fixture}_syms} ${objects} -o ${base}_be8.elf
          COMMAND ${IMM_OBJCOPY} -O binary --only-section=.text ${base}_be8.elf ${base}_be8.linked)
      endif()
    endif()
    add_custom_command(OUTPUT ${outputs}
      COMMAND ${IMM_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/${fixture}.s -o ${base}.o
      ${extra}
      ${link}
      COMMAND sh -c "${IMM_READELF} -r ${base}.o > ${base}.rel"
      COMMAND ${IMM_OBJCOPY} -O binary --only-section=.text ${base}.o ${base}.refs
      ${listings}
      DEPENDS ${depends}
      COMMENT "Immediate-kind fixture ${fixture}.s (${order})" VERBATIM)
    list(APPEND imm_outputs ${outputs})
  endforeach()
endforeach()
add_custom_target(imm_reloc_fixtures DEPENDS ${imm_outputs})
add_dependencies(arm_programs imm_reloc_fixtures)

# ARMv5TE programs that load through group relocations, with the test
# runtime: the pc-relative one also linked by ld.lld-19 under the final-link
# tests' layout (imm-groups.elf); the static-base one (ld.lld-19 refuses its
# kinds) only as objects.
set(imm_group_flags --target=arm-none-eabi -march=armv5te -mfloat-abi=soft -ffreestanding -fno-builtin -nostdlib
    -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables -O1 -I${ARM_RUNTIME_DIR})
set(imm_runtime)
foreach(src IN LISTS ARM_RUNTIME_SOURCES)
  list(APPEND imm_runtime ${ARM_RUNTIME_DIR}/${src})
endforeach()
arm_objects(imm_group_objects imm-groups FALSE "${imm_group_flags}" ${PROGRAM_SOURCE_DIR}/groups_main.c
            ${PROGRAM_SOURCE_DIR}/groups.s ${imm_runtime})
arm_objects(imm_sb_objects imm-groups-sb FALSE "${imm_group_flags};-DWITH_SB" ${PROGRAM_SOURCE_DIR}/groups_main.c
            ${PROGRAM_SOURCE_DIR}/groups.s ${PROGRAM_SOURCE_DIR}/groups_sb.s ${imm_runtime})
add_custom_command(OUTPUT ${ARM_PROGRAM_DIR}/imm-groups.elf
  COMMAND ${IMM_LLD} -O0 -T ${PROJECT_SOURCE_DIR}/tests/obx/elflink-final/link.ld --no-dynamic-linker
          -o ${ARM_PROGRAM_DIR}/imm-groups.elf ${imm_group_objects}
  DEPENDS ${imm_group_objects} VERBATIM)
add_custom_target(imm_group_programs DEPENDS ${ARM_PROGRAM_DIR}/imm-groups.elf ${imm_sb_objects})
add_dependencies(arm_programs imm_group_programs)

# movw.c for ARMv7 (-marm and -mthumb, -O0 and -O2) in both byte orders,
# linked alone by ld.lld-19 under the final-link tests' layout, big-endian
# ones also as BE8: imm-movw-<order>-<state>-<level>.o, .elf and _be8.elf.
set(imm_movw_outputs)
foreach(order le be)
  if(order STREQUAL le)
    set(triple arm-none-eabi)
  else()
    set(triple armeb-none-eabi)
  endif()
  foreach(state arm thumb)
    foreach(level O0 O2)
      set(base ${ARM_PROGRAM_DIR}/imm-movw-${order}-${state}-${level})
      set(outputs ${base}.o ${base}.elf)
      set(be8)
      if(order STREQUAL be)
        list(APPEND outputs ${base}_be8.elf)
        set(be8 COMMAND ${IMM_LLD} --be8 -T ${PROJECT_SOURCE_DIR}/tests/obx/elflink-final/link.ld -e _start
                -o ${base}_be8.elf ${base}.o)
      endif()
      add_custom_command(OUTPUT ${outputs}
        COMMAND ${ARM_CLANG} --target=${triple} -march=armv7-a -m${state} -${level} -mfloat-abi=soft -ffreestanding
                -fno-builtin -nostdlib -fno-unwind-tables -fno-asynchronous-unwind-tables -c
                ${PROGRAM_SOURCE_DIR}/movw.c -o ${base}.o
        COMMAND ${IMM_LLD} -T ${PROJECT_SOURCE_DIR}/tests/obx/elflink-final/link.ld -e _start -o ${base}.elf ${base}.o
        ${be8}
        DEPENDS ${PROGRAM_SOURCE_DIR}/movw.c VERBATIM)
      list(APPEND imm_movw_outputs ${outputs})
    endforeach()
  endforeach()
endforeach()
add_custom_target(imm_movw_programs DEPENDS ${imm_movw_outputs})
add_dependencies(arm_programs imm_movw_programs)

# tls.c, local-exec (ARMv7, the thread pointer read through CP15), -marm and
# -mthumb, both byte orders, linked alone by ld.lld-19 at 0x8000:
# imm-tls-<order>-<state>.o, .elf and .sections.
set(imm_tls_outputs)
foreach(order le be)
  if(order STREQUAL le)
    set(triple arm-none-eabi)
  else()
    set(triple armeb-none-eabi)
  endif()
  foreach(state arm thumb)
    set(base ${ARM_PROGRAM_DIR}/imm-tls-${order}-${state})
    add_custom_command(OUTPUT ${base}.o ${base}.elf ${base}.sections
      COMMAND ${ARM_CLANG} --target=${triple} -march=armv7-a -m${state} -O2 -mtp=cp15 -ftls-model=local-exec
              -mfloat-abi=soft -ffreestanding -fno-builtin -nostdlib -fno-unwind-tables
              -fno-asynchronous-unwind-tables -c ${PROGRAM_SOURCE_DIR}/tls.c -o ${base}.o
      COMMAND ${IMM_LLD} -Ttext=0x8000 -e _start -o ${base}.elf ${base}.o
      COMMAND sh -c "${IMM_READELF} -S -W ${base}.elf > ${base}.sections"
      DEPENDS ${PROGRAM_SOURCE_DIR}/tls.c VERBATIM)
    list(APPEND imm_tls_outputs ${base}.o ${base}.elf ${base}.sections)
  endforeach()
endforeach()
add_custom_target(imm_tls_programs DEPENDS ${imm_tls_outputs})
add_dependencies(arm_programs imm_tls_programs)
