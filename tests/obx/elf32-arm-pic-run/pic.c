/* Position-independent code linked into a static executable: globals and
   functions reached through GOT entries, local data through pc-relative
   and GOT-relative offsets, pointers in data, and thread-local variables of
   each model, whose GOT entries the link fills with constants. */
#include "armrt.h"

/* Defined in other.c: reached through GOT entries. */
extern int shared_counter;
extern int table[4];
extern const char *const greeting;
int scale(int x);
int offset_of_other(void);
extern __thread int other_tls;

int counter = 3;
static int hidden = 10;
static const char *const names[] = {"zero", "one", "two"};
int (*const ops[])(int) = {scale, 0};

__thread int tls_general = 5;
__thread int tls_zero;
static __thread int tls_local = 7;
__attribute__((tls_model("initial-exec"))) __thread int tls_initial = 11;
__attribute__((tls_model("local-exec"))) __thread int tls_exec = 13;

/* Keeps the compiler from folding the accesses. */
int __attribute__((noinline)) bump(int *p, int by) { return *p += by; }

static int __attribute__((noinline)) local_twice(int x) { return 2 * x; }

void tls_start(void);
int got_kinds(void);
int local_dynamic(int by);

int main(void) {
  tls_start();
  int (*fn)(int) = local_twice;
  rt_printf("data %d %d %d %d\n", bump(&counter, 1), bump(&hidden, 2), bump(&shared_counter, 3), table[2]);
  rt_printf("strings %s %s %s\n", names[1], names[2], greeting);
  rt_printf("calls %d %d %d\n", ops[0](4), fn(21), offset_of_other());
  rt_printf("got %d %d %d\n", got_kinds(), local_dynamic(1), local_dynamic(2));
  rt_printf("tls %d %d %d %d %d %d\n", bump(&tls_general, 1), bump(&tls_zero, 2), bump(&tls_local, 3),
            bump(&tls_initial, 4), bump(&tls_exec, 5), bump(&other_tls, 6));
  rt_printf("tls again %d %d %d\n", tls_general + tls_zero, tls_local + tls_initial, tls_exec + other_tls);
  return counter + hidden;
}
