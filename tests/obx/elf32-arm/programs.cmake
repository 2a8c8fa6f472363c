# ARM and Thumb C calling each other (interwork_arm.c as ARM code with the
# test runtime, interwork_thumb.c as Thumb code) for ARMv4T (with an
# "armv4t" architecture note in every input) and ARMv5TE, -O0 and -O2,
# both byte orders: the objects for the link driver and their ld.lld-19
# -O0 links (merged strings in input order) with link.ld (arm-interwork-<arch>-<opt>-<order>.elf), BE8 links
# too for the big-endian ARMv5TE objects (...-be8.elf).
foreach(march IN ITEMS armv4t armv5te)
  foreach(opt IN ITEMS O0 O2)
    foreach(order IN ITEMS le be)
      if(order STREQUAL be)
        set(triple armeb-none-eabi)
      else()
        set(triple arm-none-eabi)
      endif()
      set(name arm-interwork-${march}-${opt}-${order})
      set(flags --target=${triple} -march=${march} -mfloat-abi=soft -ffreestanding -fno-builtin -nostdlib
          -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables -${opt} -I${ARM_RUNTIME_DIR}
          -DNOTE_ARCH="${march}")
      set(arm_sources ${PROGRAM_SOURCE_DIR}/interwork_arm.c)
      foreach(src IN LISTS ARM_RUNTIME_SOURCES)
        list(APPEND arm_sources ${ARM_RUNTIME_DIR}/${src})
      endforeach()
      if(march STREQUAL armv4t)
        list(APPEND arm_sources ${PROJECT_SOURCE_DIR}/tests/sim/common/driver/programs/note.S)
      endif()
      arm_objects(arm_objects_list ${name}-arm FALSE "${flags}" ${arm_sources})
      arm_objects(thumb_objects_list ${name}-thumb TRUE "${flags}" ${PROGRAM_SOURCE_DIR}/interwork_thumb.c)
      set(elf ${ARM_PROGRAM_DIR}/${name}.elf)
      set(outputs ${elf})
      set(commands COMMAND ${ARM_LLD} -O0 -T ${PROGRAM_SOURCE_DIR}/link.ld --no-dynamic-linker -o ${elf}
                   ${arm_objects_list} ${thumb_objects_list})
      if(order STREQUAL be AND march STREQUAL armv5te)
        list(APPEND outputs ${ARM_PROGRAM_DIR}/${name}-be8.elf)
        list(APPEND commands COMMAND ${ARM_LLD} -O0 -T ${PROGRAM_SOURCE_DIR}/link.ld --no-dynamic-linker --be8
             -o ${ARM_PROGRAM_DIR}/${name}-be8.elf ${arm_objects_list} ${thumb_objects_list})
      endif()
      add_custom_command(OUTPUT ${outputs} ${commands}
        DEPENDS ${arm_objects_list} ${thumb_objects_list} ${PROGRAM_SOURCE_DIR}/link.ld
        COMMENT "ARM ${name}: link" VERBATIM)
      add_custom_target(armprog_${name} DEPENDS ${outputs})
      add_dependencies(arm_programs armprog_${name})
    endforeach()
  endforeach()
endforeach()
