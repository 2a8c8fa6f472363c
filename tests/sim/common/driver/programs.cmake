# Programs that the driver's tests run through the real executable.
set(dir ${PROGRAM_SOURCE_DIR}/programs)
set(probe ${dir}/probe.c ${dir}/clz.S)

# Both byte orders, ARM and Thumb, v4T and v5TE, with and without a note.
add_arm_program(driver_probe_le SOURCES ${probe})
add_arm_program(driver_probe_be SOURCES ${probe} BIG_ENDIAN)
add_arm_program(driver_probe_v4t SOURCES ${probe} MARCH armv4t)
add_arm_program(driver_probe_v4t_note SOURCES ${probe} ${dir}/note.S MARCH armv4t
                CFLAGS -DNOTE_ARCH="armv4t")
add_arm_program(driver_probe_thumb_v4t_be_note SOURCES ${probe} ${dir}/note.S MARCH armv4t THUMB
                BIG_ENDIAN CFLAGS -DNOTE_ARCH="armv4t")
add_arm_program(driver_probe_thumb_v5te SOURCES ${probe} THUMB)
add_arm_program(driver_probe_v5te_be_note SOURCES ${probe} ${dir}/note.S BIG_ENDIAN
                CFLAGS -DNOTE_ARCH="armv5te")

# An unhandled instruction in ARM and Thumb code, both byte orders.
add_arm_program(driver_trap_le SOURCES ${dir}/trap.c)
add_arm_program(driver_trap_be SOURCES ${dir}/trap.c BIG_ENDIAN)
add_arm_program(driver_trap_thumb_le SOURCES ${dir}/trap.c THUMB)
add_arm_program(driver_trap_thumb_be SOURCES ${dir}/trap.c THUMB BIG_ENDIAN)

# Kelpmon reads and writes and an Angel rename, both byte orders.
foreach(order le be)
  if(order STREQUAL be)
    set(endian BIG_ENDIAN)
  else()
    set(endian)
  endif()
  add_arm_program(driver_semicalls_${order} SOURCES ${dir}/semicalls.c ${endian}
                  CFLAGS -I${PROGRAM_SOURCE_DIR}/../../arm/semihosting)
endforeach()

# .data with a load address apart from its virtual address.
add_arm_program(driver_split SOURCES ${dir}/split.c LDSCRIPT ${dir}/split.ld)

foreach(stop DEMON_EXIT KELPMON_EXIT ANGEL_EXIT=0x20026 ANGEL_EXIT=0x20023 BREAKPOINT_SWI
        BREAKPOINT_BKPT DATA_ABORT UNDEFINED SWI_FALLBACK SPIN)
  string(REPLACE "=" "_" name ${stop})
  string(TOLOWER ${name} name)
  add_arm_program(driver_stop_${name} SOURCES ${dir}/stops.S NO_RUNTIME CFLAGS -D${stop})
endforeach()
# A 26-bit processor by its note, where data above 64 MiB is out of reach and
# the undefined-instruction entry goes to a 26-bit mode.
add_arm_program(driver_stop_address_exception SOURCES ${dir}/stops.S ${dir}/note.S NO_RUNTIME MARCH armv4
                CFLAGS -DADDRESS_EXCEPTION -DNOTE_ARCH="armv2")
foreach(order le be)
  if(order STREQUAL be)
    set(endian BIG_ENDIAN)
  else()
    set(endian)
  endif()
  add_arm_program(driver_stop_unhandled_26_${order} SOURCES ${dir}/stops.S ${dir}/note.S NO_RUNTIME
                  MARCH armv4 ${endian} CFLAGS -DUNHANDLED -DNOTE_ARCH="armv2")
endforeach()

# Hand-made files the toolchain would not produce.
find_program(YAML2OBJ yaml2obj-19 REQUIRED)
foreach(file no_loadable damaged)
  set(out ${ARM_PROGRAM_DIR}/driver_${file}.elf)
  add_custom_command(OUTPUT ${out}
    COMMAND ${YAML2OBJ} ${dir}/${file}.yaml -o ${out}
    DEPENDS ${dir}/${file}.yaml
    COMMENT "yaml2obj driver_${file}" VERBATIM)
  add_custom_target(armprog_driver_${file} DEPENDS ${out})
  add_dependencies(arm_programs armprog_driver_${file})
endforeach()
