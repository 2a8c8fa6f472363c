/* ARM and Thumb functions with common, weak, undefined, local and versioned
   symbols, for the symbol and relocation readers. */
int common_buffer[25];
static int counter = 5;
int initialised = 3;
extern int elsewhere(int);
extern int other_data;

__attribute__((weak)) int weak_hook(int x) { return x + 1; }

__attribute__((target("thumb"))) int thumb_add(int x) { return x + counter + elsewhere(x); }

__attribute__((target("arm"))) int arm_entry(int x) {
  common_buffer[x & 7] = other_data;
  return thumb_add(x) + weak_hook(x) + initialised;
}

__asm__(".symver arm_entry, arm_entry@VERS_1");
