# Writes the YAML of an executable whose COUNT string tables each name the
# one before them as their link, so that dispatching the first one waits on
# the second, the second on the third, and so on.
set(text "--- !ELF\nFileHeader:\n  Class: ELFCLASS32\n  Data: ELFDATA2LSB\n  Type: ET_EXEC\n  Machine: EM_ARM\nSections:\n")
string(APPEND text "  - Name: .s1\n    Type: SHT_STRTAB\n")
foreach(i RANGE 2 ${COUNT})
  math(EXPR previous "${i} - 1")
  string(APPEND text "  - Name: .s${i}\n    Type: SHT_STRTAB\n    Link: .s${previous}\n")
endforeach()
file(WRITE ${OUT} "${text}")
