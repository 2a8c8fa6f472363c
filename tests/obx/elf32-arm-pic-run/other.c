/* The other unit of the program: data and code the first reaches through
   its GOT, and the thread support a static program brings itself. */
int shared_counter = 100;
int table[4] = {1, 2, 42, 4};
const char *const greeting = "hello";
__thread int other_tls = 17;
static int other_state = 30;

int scale(int x) { return x * 25; }
int offset_of_other(void) { return other_state++ + (&table[3] - &table[0]); }

/* The thread block: its control block (8 bytes) at the thread pointer, then
   a copy of the initialized thread data and zeros for the rest. */
extern char __tdata_start[], __tdata_end[];
static char thread_block[8 + 64] __attribute__((aligned(8)));
char *tls_thread_pointer;

void tls_start(void) {
  for (char *p = __tdata_start, *q = thread_block + 8; p != __tdata_end; ++p, ++q)
    *q = *p;
  tls_thread_pointer = thread_block;
}

/* General and local dynamic accesses: the module (1, the program) and the
   offset of the GOT pair. */
struct tls_index {
  unsigned long module;
  unsigned long offset;
};

void *__tls_get_addr(struct tls_index *ti) {
  if (ti->module != 1)
    return 0;
  return thread_block + 8 + ti->offset;
}
