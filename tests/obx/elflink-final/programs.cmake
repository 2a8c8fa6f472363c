# ELF final-link fixtures, both byte orders: prog.c and table.c (clang-19
# -marm, ARMv5TE) with the test runtime, as objects for the link driver and
# linked by ld.lld-19 with link.ld, the layout the tests give the driver
# (elflink-final-le.elf, elflink-final-be.elf), and by ld.lld-19 -r
# (elflink-final-le.o, elflink-final-be.o), -x (elflink-final-le-x.elf...)
# and --emit-relocs (elflink-final-le-emit.elf...).  -O0 keeps merged strings
# in input order, as a link without string merging places them.
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
  else()
    set(triple arm-none-eabi)
  endif()
  set(flags --target=${triple} -march=armv5te -mfloat-abi=soft -ffreestanding -fno-builtin -nostdlib
      -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables -O1 -I${ARM_RUNTIME_DIR})
  set(sources ${PROGRAM_SOURCE_DIR}/prog.c ${PROGRAM_SOURCE_DIR}/table.c)
  foreach(src IN LISTS ARM_RUNTIME_SOURCES)
    list(APPEND sources ${ARM_RUNTIME_DIR}/${src})
  endforeach()
  arm_objects(objects elflink-final-${order} FALSE "${flags}" ${sources})
  set(elf ${ARM_PROGRAM_DIR}/elflink-final-${order}.elf)
  set(relocatable ${ARM_PROGRAM_DIR}/elflink-final-${order}.o)
  add_custom_command(OUTPUT ${elf} ${relocatable}
    COMMAND ${ARM_LLD} -O0 -T ${PROGRAM_SOURCE_DIR}/link.ld --no-dynamic-linker -o ${elf} ${objects}
    COMMAND ${ARM_LLD} -r -o ${relocatable} ${objects}
    COMMAND ${ARM_LLD} -O0 -T ${PROGRAM_SOURCE_DIR}/link.ld --no-dynamic-linker -x
            -o ${ARM_PROGRAM_DIR}/elflink-final-${order}-x.elf ${objects}
    COMMAND ${ARM_LLD} -O0 -T ${PROGRAM_SOURCE_DIR}/link.ld --no-dynamic-linker --emit-relocs
            -o ${ARM_PROGRAM_DIR}/elflink-final-${order}-emit.elf ${objects}
    DEPENDS ${objects} ${PROGRAM_SOURCE_DIR}/link.ld
    COMMENT "ARM elflink-final-${order}: link" VERBATIM)
  add_custom_target(armprog_elflink-final-${order} DEPENDS ${elf} ${relocatable})
  add_dependencies(arm_programs armprog_elflink-final-${order})
endforeach()
# Small llvm-mc-19 objects for the final link's edge cases, both byte
# orders: complex.o (relocations naming expression symbols), excluded.o (a
# reference into an excluded section), tls.o (an unreferenced thread-local
# definition), bigbss.o (3.5 GiB of zeroed data), linkorder.o (the input of
# reloc link orders), once-a.o, once-b.o and once-c.o (three copies of one
# link-once section), stab-a.o and stab-b.o (stabs of one include each).
find_program(ELFLINK_FINAL_MC llvm-mc-19 REQUIRED)
set(elflink_final_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armebv5te-none-eabi)
  else()
    set(triple armv5te-none-eabi)
  endif()
  set(dir ${ARM_PROGRAM_DIR}/elflink-final/${order})
  file(MAKE_DIRECTORY ${dir})
  foreach(name IN ITEMS complex excluded tls bigbss linkorder once-a once-b once-c stab-a stab-b)
    add_custom_command(OUTPUT ${dir}/${name}.o
      COMMAND ${ELFLINK_FINAL_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/${name}.s -o ${dir}/${name}.o
      DEPENDS ${PROGRAM_SOURCE_DIR}/${name}.s VERBATIM)
    list(APPEND elflink_final_outputs ${dir}/${name}.o)
  endforeach()
endforeach()
add_custom_target(elflink_final_fixtures DEPENDS ${elflink_final_outputs})
add_dependencies(arm_programs elflink_final_fixtures)
# Shared libraries, both byte orders: libver.so (ld.lld-19 -shared with
# libver.map: foo@V1 hidden, bar@@V1 visible); libref.so, with nothing of its
# own; shlib.o (clang-19 -fPIC: self-contained functions and data) and its
# ld.lld-19 libraries with shlib.map's versions, one per hash style
# (libshlib-sysv.so, libshlib-zyx.so), and with twice and thrice as its
# init and fini functions (libshlib-init.so).
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armebv5te-none-eabi)
    set(cc_triple armeb-none-eabi)
    set(emulation armelfb)
  else()
    set(triple armv5te-none-eabi)
    set(cc_triple arm-none-eabi)
    set(emulation armelf)
  endif()
  set(dir ${ARM_PROGRAM_DIR}/elflink-final/${order})
  add_custom_command(OUTPUT ${dir}/libver.so ${dir}/libref.so
    COMMAND ${ELFLINK_FINAL_MC} -triple=${triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/libver.s -o ${dir}/libver.o
    COMMAND ${ARM_LLD} -m ${emulation} -shared --version-script=${PROGRAM_SOURCE_DIR}/libver.map ${dir}/libver.o
            -o ${dir}/libver.so
    COMMAND ${ARM_LLD} -m ${emulation} -shared ${dir}/tls.o -o ${dir}/libref.so
    DEPENDS ${PROGRAM_SOURCE_DIR}/libver.s ${PROGRAM_SOURCE_DIR}/libver.map ${dir}/tls.o VERBATIM)
  add_custom_target(elflink_final_libraries_${order} DEPENDS ${dir}/libver.so ${dir}/libref.so)
  add_dependencies(arm_programs elflink_final_libraries_${order})
  set(lld_shared ${ARM_LLD} -m ${emulation} -shared -soname libshlib.so
      --version-script=${PROGRAM_SOURCE_DIR}/shlib.map ${dir}/shlib.o)
  add_custom_command(OUTPUT ${dir}/shlib.o ${dir}/libshlib-sysv.so ${dir}/libshlib-zyx.so ${dir}/libshlib-init.so
    COMMAND ${ARM_CLANG} --target=${cc_triple} -march=armv5te -marm -mfloat-abi=soft -O1 -fPIC -ffreestanding
            -fno-unwind-tables -fno-asynchronous-unwind-tables -c ${PROGRAM_SOURCE_DIR}/shlib.c -o ${dir}/shlib.o
    COMMAND ${lld_shared} --hash-style=sysv -o ${dir}/libshlib-sysv.so
    COMMAND ${lld_shared} --hash-style=gnu -o ${dir}/libshlib-zyx.so
    COMMAND ${lld_shared} --hash-style=sysv -init=twice -fini=thrice -o ${dir}/libshlib-init.so
    DEPENDS ${PROGRAM_SOURCE_DIR}/shlib.c ${PROGRAM_SOURCE_DIR}/shlib.map VERBATIM)
  add_custom_target(elflink_final_shlib_${order} DEPENDS ${dir}/libshlib-sysv.so ${dir}/libshlib-zyx.so
                    ${dir}/libshlib-init.so)
  add_dependencies(arm_programs elflink_final_shlib_${order})
endforeach()
