/* The shared library an executable links against: it calls back into the
   executable and reads its data, and defines a function the executable
   defines too. */
extern int callback(int);
extern int app_data;

int overridable(int x) { return x + 100; }
int lib_entry(int x) { return callback(x) + app_data; }
int lib_unused_by_app(int x) { return x * 7; }
int lib_var = 3;
int lib_var_unused = 4;
