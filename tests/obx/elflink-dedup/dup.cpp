// One inline function in a COMDAT group of two members (its code and its
// unwind entry), used by a function named by the build.
__attribute__((noinline)) inline int twice(int x) { return x * 2; }

int USER(int x) { return twice(x) + 1; }
