/* Defines two versions of foo, where @@ makes V2 the default and @ leaves V1 to references naming
   it, beside weak aliases of a strong variable and function. */
int foo_v1(void) { return 1; }
int foo_v2(void) { return 2; }
__asm__(".symver foo_v1, foo@V1");
__asm__(".symver foo_v2, foo@@V2");
int bar(void) { return 3; }
int strong_data = 4;
extern int weak_data __attribute__((weak, alias("strong_data")));
int strong_fn(void) { return 5; }
extern int weak_fn(void) __attribute__((weak, alias("strong_fn")));
