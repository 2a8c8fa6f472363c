/* A small program whose object, executable and shared forms give the ELF
   tests every kind of record: sections of each kind, local, global and weak
   symbols, relocations and, in the shared form, dynamic entries. */
int counter = 3;
int table[4];
static int hidden_total;
const char greeting[] = "records";

#ifdef SHARED
extern int external_function(int);
#else
static int external_function(int x) { return x * 2; }
#endif

__attribute__((weak)) int weak_function(void) { return 1; }

int call_out(int x) {
  hidden_total += x;
  return external_function(x) + counter + table[x & 3] + greeting[x & 7] + weak_function();
}

int main(void) { return call_out(2) & 0xff; }
