/* Supplies one function and one constant array, both externally visible. */
int gamma_fn(void) { return 7; }
const char delta[] = "d";
