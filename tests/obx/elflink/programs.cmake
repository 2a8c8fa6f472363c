# Fixtures of ELF symbol input, both byte orders, from clang-19: strong.o
# and weak.o (a strong and a weak definition of value, each used), tls.o and
# notls.o (t thread-local and not), main.o with a common shared_data and a
# reference to needed_fn, lib.a (llvm-ar-19) of member1.o to member4.o, with
# ld.lld-19's --why-extract listing of the link of main.o and lib.a
# (why.txt), and warn.o: strong.o with a ".zyx.warning.get" section added by
# llvm-objcopy-19; liba.so, libb.so and libab.so (ld.lld-19 -shared), the
# last needing the other two; relocs.o (llvm-mc-19, i686) with relocations in two sections.
# Shared libraries of symbol versions and paths: libver.so (ver.c with
# .symver names and ver.map), libuse.so referring to its versions,
# librp.so and librun.so (-rpath with --disable-new-dtags and
# --enable-new-dtags), libtls.so (tls.o) and libboth.so (yaml2obj-19, both an
# RPATH and a RUNPATH); usebar.o and uset.o refer to bar and (not
# thread-local) t; libwarn.so is libver.so with a ".zyx.warning.bar"
# section added by llvm-objcopy-19.
find_program(ELFLINK_AR llvm-ar-19 REQUIRED)
find_program(ELFLINK_YAML2OBJ yaml2obj-19 REQUIRED)
set(ELFLINK_FIXTURE_DIR ${ARM_PROGRAM_DIR}/elflink)
set(elflink_outputs)
foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
    set(emulation armelfb)
    set(data ELFDATA2MSB)
  else()
    set(triple arm-none-eabi)
    set(emulation armelf)
    set(data ELFDATA2LSB)
  endif()
  set(dir ${ELFLINK_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  set(src ${PROGRAM_SOURCE_DIR})
  set(cc ${ARM_CLANG} --target=${triple} -march=armv5te -O1 -ffreestanding -fno-unwind-tables
         -fno-asynchronous-unwind-tables -fcommon -c)
  set(outputs strong.o weak.o tls.o notls.o main.o lib.a why.txt warn.o liba.so libb.so libab.so
              usebar.o uset.o libver.so libuse.so librp.so librun.so libtls.so libboth.so libwarn.so)
  list(TRANSFORM outputs PREPEND ${dir}/)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${cc} ${src}/strong.c -o strong.o
    COMMAND ${cc} ${src}/weak.c -o weak.o
    COMMAND ${cc} ${src}/tls.c -o tls.o
    COMMAND ${cc} ${src}/notls.c -o notls.o
    COMMAND ${cc} ${src}/main.c -o main.o
    COMMAND ${cc} ${src}/member1.c -o member1.o
    COMMAND ${cc} ${src}/member2.c -o member2.o
    COMMAND ${cc} ${src}/member3.c -o member3.o
    COMMAND ${cc} ${src}/member4.c -o member4.o
    COMMAND ${CMAKE_COMMAND} -E rm -f lib.a
    COMMAND ${ELFLINK_AR} rcs lib.a member1.o member2.o member3.o member4.o
    COMMAND ${ARM_LLD} -m ${emulation} -e main --why-extract=why.txt main.o lib.a -o why.elf
    COMMAND ${ARM_OBJCOPY} --add-section .zyx.warning.get=${src}/warning.txt strong.o warn.o
    COMMAND ${ARM_LLD} -m ${emulation} -shared -soname liba.so member2.o -o liba.so
    COMMAND ${ARM_LLD} -m ${emulation} -shared -soname libb.so member3.o -o libb.so
    COMMAND ${ARM_LLD} -m ${emulation} -shared -soname libab.so member4.o liba.so libb.so -o libab.so
    COMMAND ${cc} ${src}/usebar.c -o usebar.o
    COMMAND ${cc} ${src}/uset.c -o uset.o
    COMMAND ${cc} -fPIC ${src}/ver.c -o ver.o
    COMMAND ${cc} -fPIC ${src}/use.c -o use.o
    COMMAND ${ARM_LLD} -m ${emulation} -shared -soname libver.so --version-script ${src}/ver.map ver.o -o libver.so
    COMMAND ${ARM_LLD} -m ${emulation} -shared -soname libuse.so use.o libver.so -o libuse.so
    COMMAND ${ARM_OBJCOPY} --add-section .zyx.warning.bar=${src}/warning.txt libver.so libwarn.so
    COMMAND ${ARM_LLD} -m ${emulation} -shared -soname librp.so -rpath /opt/rp --disable-new-dtags member3.o
            -o librp.so
    COMMAND ${ARM_LLD} -m ${emulation} -shared -soname librun.so -rpath /opt/run --enable-new-dtags member3.o
            -o librun.so
    COMMAND ${ARM_LLD} -m ${emulation} -shared -soname libtls.so tls.o -o libtls.so
    COMMAND ${ELFLINK_YAML2OBJ} -D DATA=${data} ${src}/both.yaml -o libboth.so
    WORKING_DIRECTORY ${dir}
    DEPENDS ${src}/strong.c ${src}/weak.c ${src}/tls.c ${src}/notls.c ${src}/main.c ${src}/member1.c
            ${src}/member2.c ${src}/member3.c ${src}/member4.c ${src}/warning.txt ${src}/usebar.c ${src}/uset.c
            ${src}/ver.c ${src}/ver.map ${src}/use.c ${src}/both.yaml
    COMMENT "ELF symbol input: ${order} fixtures" VERBATIM)
  list(APPEND elflink_outputs ${outputs})
endforeach()
# relocs.o (llvm-mc-19, i686): two sections with relocations.
find_program(ELFLINK_MC llvm-mc-19 REQUIRED)
add_custom_command(OUTPUT ${ELFLINK_FIXTURE_DIR}/i686/relocs.o
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ELFLINK_FIXTURE_DIR}/i686
  COMMAND ${ELFLINK_MC} -triple=i686-unknown-linux-gnu -filetype=obj ${PROGRAM_SOURCE_DIR}/relocs.s
          -o ${ELFLINK_FIXTURE_DIR}/i686/relocs.o
  DEPENDS ${PROGRAM_SOURCE_DIR}/relocs.s
  COMMENT "ELF symbol input: i686 object with relocations" VERBATIM)
list(APPEND elflink_outputs ${ELFLINK_FIXTURE_DIR}/i686/relocs.o)
add_custom_target(elflink_fixtures DEPENDS ${elflink_outputs})
add_dependencies(arm_programs elflink_fixtures)
