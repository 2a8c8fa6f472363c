// A shared library with version definitions: a default and a hidden
// version of one name, names of the base version and a protected one.
int counter;
int first(int x) { return x + 1; }
int second(int x) { return x * 2; }
int hidden_helper(int x) { return x - counter; }
int second_v1(int x) { return x * 3; }
__asm__(".symver second_v1, second@VER_1");
__attribute__((visibility("protected"))) int shielded(int x) { return x ^ 5; }
