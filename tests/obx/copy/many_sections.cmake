# Writes an assembly file of COUNT sections, each holding a word that
# relocates against a global symbol of its own: with the relocation tables,
# more section headers than 16 bits count.
set(text "")
math(EXPR last "${COUNT} - 1")
foreach(i RANGE ${last})
  string(APPEND text ".section .d${i},\"aw\",%progbits\n.globl s${i}\ns${i}: .word s${i}\n")
endforeach()
file(WRITE ${OUT} "${text}")
