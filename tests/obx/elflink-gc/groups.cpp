// Inline functions in COMDAT groups: one reached from the entry, one only
// from a function nothing calls.
inline __attribute__((noinline)) int kept_inline(int x) { return x + 7; }
inline __attribute__((noinline)) int dropped_inline(int x) { return x - 7; }

__attribute__((noinline)) int unused_caller(int x) { return dropped_inline(x); }

extern "C" void __aeabi_unwind_cpp_pr0() {}

extern "C" int _start() { return kept_inline(1); }
