/* A shared library with a section per function and datum: every exported
   definition stays, and what only unreferenced hidden code uses goes,
   with the PLT, GOT and dynamic-relocation needs that code counted. */
extern int ext_fn(int);
extern int ext_var;
extern int ext_only_unused(int);
extern int ext_var_unused;

static int table[4] = {1, 2, 3, 4};

static int helper(int x) { return x * 3 + ext_var + table[x & 3]; }

__attribute__((visibility("hidden"), noinline)) int hidden_used(int x) { return ext_fn(x) - 1; }

__attribute__((visibility("hidden"), noinline)) int hidden_unused(int x) {
  return ext_only_unused(x) + ext_var_unused;
}

/* Two words that would need dynamic relocations: against a section the
   library keeps, and against an undefined symbol. */
__attribute__((visibility("hidden"))) int *hidden_ptr_unused = &table[1];
__attribute__((visibility("hidden"))) int *hidden_ext_ptr_unused = &ext_var_unused;

int exported_counter = 5;

__attribute__((visibility("protected"))) int protected_fn(int x) { return x + 2; }

int exported(int x) { return helper(x) + hidden_used(x) + exported_counter; }
