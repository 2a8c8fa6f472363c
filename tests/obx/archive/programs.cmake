# Archives the archive tests read, made at build time by llvm-ar-19 from
# objects of both byte orders (clang-19 and llvm-mc-19) and a text member of
# odd size, with llvm-ar-19's and llvm-nm-19's listings of each: the default
# layout ("/" map, "//" long names), the BSD layout, no map, only the magic,
# a thin archive and an archive held in another.
find_program(ARCHIVE_AR llvm-ar-19 REQUIRED)
find_program(ARCHIVE_NM llvm-nm-19 REQUIRED)
find_program(ARCHIVE_MC llvm-mc-19 REQUIRED)
set(ARCHIVE_FIXTURE_DIR ${ARM_PROGRAM_DIR}/archive)
set(archive_outputs)

# Writes llvm-ar-19's and llvm-nm-19's listings of archive beside it.
function(archive_listings archive)
  set(listings ${archive}.t ${archive}.tv ${archive}.p ${archive}.armap)
  add_custom_command(OUTPUT ${listings}
    COMMAND ${ARCHIVE_AR} t ${archive} > ${archive}.t
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ARCHIVE_AR} tv ${archive} > ${archive}.tv
    COMMAND ${ARCHIVE_AR} p ${archive} > ${archive}.p
    COMMAND ${ARCHIVE_NM} --print-armap ${archive} > ${archive}.armap
    DEPENDS ${archive} COMMENT "archive: listings of ${archive}" VERBATIM)
  set(archive_outputs ${archive_outputs} ${listings} PARENT_SCOPE)
endfunction()

foreach(order IN ITEMS le be)
  if(order STREQUAL be)
    set(triple armeb-none-eabi)
    set(mc_triple armebv5te-none-eabi)
  else()
    set(triple arm-none-eabi)
    set(mc_triple armv5te-none-eabi)
  endif()
  set(dir ${ARCHIVE_FIXTURE_DIR}/${order})
  file(MAKE_DIRECTORY ${dir})
  set(cflags --target=${triple} -march=armv5te -mfloat-abi=soft -O1 -ffreestanding -c)
  add_custom_command(OUTPUT ${dir}/first.o ${dir}/a_long_member_name_object.o ${dir}/mc.o ${dir}/odd.txt
    COMMAND ${ARM_CLANG} ${cflags} ${PROGRAM_SOURCE_DIR}/first.c -o ${dir}/first.o
    COMMAND ${ARM_CLANG} ${cflags} ${PROGRAM_SOURCE_DIR}/second.c -o ${dir}/a_long_member_name_object.o
    COMMAND ${ARCHIVE_MC} -triple=${mc_triple} -filetype=obj ${PROGRAM_SOURCE_DIR}/mc.s -o ${dir}/mc.o
    COMMAND ${CMAKE_COMMAND} -E copy ${PROGRAM_SOURCE_DIR}/odd.txt ${dir}/odd.txt
    DEPENDS ${PROGRAM_SOURCE_DIR}/first.c ${PROGRAM_SOURCE_DIR}/second.c ${PROGRAM_SOURCE_DIR}/mc.s
            ${PROGRAM_SOURCE_DIR}/odd.txt
    COMMENT "archive: ${order} members" VERBATIM)
  set(members first.o a_long_member_name_object.o odd.txt mc.o)
  set(member_files ${dir}/first.o ${dir}/a_long_member_name_object.o ${dir}/mc.o ${dir}/odd.txt)

  foreach(kind IN ITEMS default bsd nomap)
    if(kind STREQUAL bsd)
      set(how rcsU --format=bsd)
    elseif(kind STREQUAL nomap)
      set(how rcSU)
    else()
      set(how rcsU)
    endif()
    add_custom_command(OUTPUT ${dir}/${kind}.a
      COMMAND ${CMAKE_COMMAND} -E rm -f ${dir}/${kind}.a
      COMMAND ${ARCHIVE_AR} ${how} ${kind}.a ${members}
      WORKING_DIRECTORY ${dir} DEPENDS ${member_files} COMMENT "archive: ${order}/${kind}.a" VERBATIM)
    archive_listings(${dir}/${kind}.a)
  endforeach()

  # outer.a holds inner.a and an object; each has a long-name table of its own.
  add_custom_command(OUTPUT ${dir}/inner.a ${dir}/outer.a
    COMMAND ${CMAKE_COMMAND} -E rm -f ${dir}/inner.a ${dir}/outer.a
    COMMAND ${CMAKE_COMMAND} -E copy odd.txt inner_long_member_name.txt
    COMMAND ${ARCHIVE_AR} rcsU inner.a first.o inner_long_member_name.txt mc.o
    COMMAND ${ARCHIVE_AR} rcsU outer.a inner.a a_long_member_name_object.o
    WORKING_DIRECTORY ${dir} DEPENDS ${member_files} COMMENT "archive: ${order}/outer.a" VERBATIM)
  archive_listings(${dir}/inner.a)
  archive_listings(${dir}/outer.a)
endforeach()

set(dir ${ARCHIVE_FIXTURE_DIR}/le)
add_custom_command(OUTPUT ${ARCHIVE_FIXTURE_DIR}/empty.a ${ARCHIVE_FIXTURE_DIR}/thin.a
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ARCHIVE_FIXTURE_DIR}/empty.a ${ARCHIVE_FIXTURE_DIR}/thin.a
  COMMAND ${ARCHIVE_AR} rc ${ARCHIVE_FIXTURE_DIR}/empty.a
  COMMAND ${ARCHIVE_AR} rcT ${ARCHIVE_FIXTURE_DIR}/thin.a first.o
  WORKING_DIRECTORY ${dir} DEPENDS ${dir}/first.o COMMENT "archive: empty.a and thin.a" VERBATIM)
list(APPEND archive_outputs ${ARCHIVE_FIXTURE_DIR}/empty.a ${ARCHIVE_FIXTURE_DIR}/thin.a)

add_custom_target(archive_fixtures DEPENDS ${archive_outputs})
add_dependencies(arm_programs archive_fixtures)
