// The same inline function as inline_a.cpp, defined again in its own COMDAT.
inline int twice(int x) { return 2 * x; }
int use_b(int v) { return twice(v) - 1; }
