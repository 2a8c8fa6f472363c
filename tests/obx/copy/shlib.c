/* A shared library with versioned definitions: two versions of one name
   and a plain function of the newer version. */
int shlib_counter = 3;

int shlib_old(int x) { return x + shlib_counter; }
int shlib_new(int x) { return x * shlib_counter; }
int shlib_plain(int x) { return shlib_new(x) - 1; }

__asm__(".symver shlib_old,shlib_value@V1");
__asm__(".symver shlib_new,shlib_value@@V2");
