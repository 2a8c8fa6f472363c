/* Pairs operation names with function pointers index by index, holds a counter, and sums the first
   n table entries. */
static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }

const char *names[] = {"add", "sub", "mul"};
int (*ops[])(int, int) = {add, sub, mul};
int counter = 37;
static const int table[] = {3, 1, 4, 1, 5, 9};

int table_sum(int n) {
  int s = 0;
  for (int i = 0; i < n; ++i)
    s += table[i];
  return s;
}
