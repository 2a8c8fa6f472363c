/* An executable over the versioned library. */
extern int lib_old(int);
extern int lib_new(int);
extern int lib_data;
int _start(void) { return lib_old(1) + lib_new(2) + lib_data; }
