// Functions with exception-frame entries, each in its own section: two with
// a handler (a CIE naming the personality, an LSDA each) and two without,
// one of each reachable from _start.
extern "C" {
// Stand-ins for the runtime the handlers name.
void __gxx_personality_v0() {}
void *__cxa_begin_catch(void *exception) { return exception; }
void __cxa_end_catch() {}
void _Unwind_Resume(void *) {
  for (;;) {
  }
}
}

int (*volatile hook)(int);

__attribute__((noinline)) int kept_catcher(int x) {
  try {
    return hook(x);
  } catch (...) {
    return -1;
  }
}

__attribute__((noinline)) int dropped_catcher(int x) {
  try {
    return hook(x) + 1;
  } catch (...) {
    return -2;
  }
}

__attribute__((noinline)) int kept_plain(int x) { return hook(x) * 3; }
__attribute__((noinline)) int dropped_plain(int x) { return hook(x) * 5; }

extern "C" int _start() { return kept_catcher(1) + kept_plain(2); }
