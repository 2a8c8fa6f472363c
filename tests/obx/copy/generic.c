/* Code and data without relocations, for the generic ELF vectors. */
int generic_table[4] = {1, 2, 3, 4};
const char generic_name[] = "generic";

int generic_add(int a, int b) { return a * 3 + b; }
void generic_entry(void) {
  for (;;) {
  }
}
