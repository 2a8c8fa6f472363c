/* Initialised, constant and uninitialised data, plus a static function and its exported caller. */
static int counter = 3;
int global_table[4] = {1, 2, 3, 4};
const char greeting[] = "hello";
int uninit_common;
static int bump(int x) { return x + counter++; }
int exported_function_with_long_name(int v) { return bump(v) + global_table[v & 3]; }
