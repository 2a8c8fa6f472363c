/* Code built without -fPIC against the provider library: its reads of the
   library's data need copies, and the one only unreferenced code reads is
   referred to from a removed word and a removed function. */
extern int lib_var;
extern int lib_var_unused;

int *ptr_unused = &lib_var_unused;

__attribute__((noinline)) int copy_unused(void) { return lib_var_unused; }

int copy_start(void) { return lib_var; }
