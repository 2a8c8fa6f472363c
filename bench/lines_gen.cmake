# Writes the line-lookup benchmark's C source to OUT: COUNT functions, each
# with a loop, a branch and two calls of small inlined helpers.
set(text "/* Generated: many functions for the line-lookup benchmark. */\n")
string(APPEND text "static inline __attribute__((always_inline)) int twice(int x) {\n  return x + x;\n}\n\n")
string(APPEND text "static inline __attribute__((always_inline)) int mixed(int x, int y) {\n")
string(APPEND text "  int s = twice(x) ^ y;\n  return s - twice(y);\n}\n\n")
string(APPEND text "int f0(int x) {\n  return x;\n}\n\n")
foreach(i RANGE 1 ${COUNT})
  math(EXPR prev "${i} - 1")
  string(APPEND text "int f${i}(int x) {\n  int t = ${i};\n  for (int k = 0; k < (x & 7); ++k)\n")
  string(APPEND text "    t += mixed(k, x);\n  if (t & 1)\n    t = f${prev}(t >> 1);\n  return twice(t);\n}\n\n")
endforeach()
string(APPEND text "void _start(void) {\n  volatile int r = f${COUNT}(3);\n  (void)r;\n  for (;;)\n    ;\n}\n")
file(WRITE ${OUT} "${text}")
