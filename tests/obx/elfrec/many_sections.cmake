# Writes an assembly file of COUNT functions, each in a COMDAT group of its
# own, as a C++ compiler places inline functions: 2 × COUNT sections.
set(text "")
math(EXPR last "${COUNT} - 1")
foreach(i RANGE ${last})
  string(APPEND text ".section .text.f${i},\"axG\",%progbits,f${i},comdat\n.globl f${i}\nf${i}: bx lr\n")
endforeach()
file(WRITE ${OUT} "${text}")
