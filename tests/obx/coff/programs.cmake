# The COFF objects of the generic COFF tests, made at build time: clang-19
# i686 Windows objects (C data, C++ inline functions and templates in COMDAT
# sections, DWARF 2 with long section names and an inlined function; the C
# data object has no section with a long name), each with the llvm-readobj-19
# listing of its sections, symbols and relocations and the llvm-objdump-19
# symbol table the tests compare with.
find_program(COFF_READOBJ llvm-readobj-19 REQUIRED)
find_program(COFF_OBJDUMP llvm-objdump-19 REQUIRED)
set(COFF_DIR ${ARM_PROGRAM_DIR}/coff)
file(MAKE_DIRECTORY ${COFF_DIR})
set(coff_outputs)
set(coff_flags --target=i686-pc-windows-msvc -c)
foreach(pair data:data.c:-O1,-fno-addrsig inline_a:inline_a.cpp:-O0 inline_b:inline_b.cpp:-O0 dwarf:data.c:-gdwarf-2
             inlined:inlined.c:-O1,-gdwarf-2,-fno-addrsig)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 source)
  list(GET pair 2 option)
  string(REPLACE "," ";" option ${option})
  set(object ${COFF_DIR}/${name}.obj)
  add_custom_command(OUTPUT ${object} ${object}.txt ${object}.sym
    COMMAND ${ARM_CLANG} ${coff_flags} ${option} ${PROGRAM_SOURCE_DIR}/${source} -o ${object}
    COMMAND sh -c "${COFF_READOBJ} --sections --symbols --relocations ${object} > ${object}.txt"
    COMMAND sh -c "${COFF_OBJDUMP} -t ${object} > ${object}.sym"
    DEPENDS ${PROGRAM_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND coff_outputs ${object} ${object}.txt ${object}.sym)
endforeach()
# Hand-made stabs assembled by llvm-mc-19 for the i686 Windows triple.
find_program(COFF_MC llvm-mc-19 REQUIRED)
add_custom_command(OUTPUT ${COFF_DIR}/stabs.obj
  COMMAND ${COFF_MC} -triple=i686-pc-windows-msvc -filetype=obj ${PROGRAM_SOURCE_DIR}/stabs.s -o ${COFF_DIR}/stabs.obj
  DEPENDS ${PROGRAM_SOURCE_DIR}/stabs.s VERBATIM)
list(APPEND coff_outputs ${COFF_DIR}/stabs.obj)
add_custom_target(coff_fixtures DEPENDS ${coff_outputs})
add_dependencies(arm_programs coff_fixtures)
