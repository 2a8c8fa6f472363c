// Reachable and unreachable functions and data, each in its own section.
int used_data = 1;
int unused_data = 2;
int used_bss;

__attribute__((noinline)) static int helper(int x) { return x + used_data; }
__attribute__((noinline)) int used_fn(int x) { return helper(x) * 2 + used_bss; }
__attribute__((noinline)) int only_from_unused(int x) { return x * 3; }
__attribute__((noinline)) int unused_fn(int x) { return only_from_unused(x) + unused_data; }

// A table of two entries, standing for a class's virtual table.
int (*const fn_table[2])(int) = {used_fn, unused_fn};

void __aeabi_unwind_cpp_pr0(void) {}

int _start(void) { return used_fn(3); }
