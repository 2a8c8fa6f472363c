/* An executable against the provider library: what the library uses
   stays, and the calls and GOT loads of unreferenced code go with it. */
extern int lib_entry(int);
extern int lib_unused_by_app(int);
extern int lib_var;
extern int lib_var_unused;

int app_data = 11;
int app_data_unused = 12;

int callback(int x) { return x * 2; }

int overridable(int x) { return x - 1; }

__attribute__((noinline)) int not_called(int x) { return lib_unused_by_app(x) + lib_var_unused + app_data_unused; }

int _start(void) { return lib_entry(lib_var); }
