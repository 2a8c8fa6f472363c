/* A versioned shared library: lib_old and lib_other in VERS_1, lib_new and
   lib_data in VERS_2. */
int lib_data = 4;
int lib_old(int x) { return x + lib_data; }
int lib_new(int x) { return x * lib_data; }
int lib_other(int x) { return x - 1; }
