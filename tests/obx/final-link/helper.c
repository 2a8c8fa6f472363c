/* Sums counter, x, a cycling byte of message and from_archive(). */
extern int counter;
int from_archive(void);
const char message[] = "abc";
static int calls;

int helper(int x) {
  ++calls;
  return counter + x + message[calls & 3] + from_archive();
}
