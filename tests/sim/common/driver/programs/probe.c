/* Shows what the simulator gave the program: its command line, the byte
   order it runs in, the memory top it was told, and what CLZ gives on its
   processor model; exits with status 42. */
#include "armrt.h"

unsigned probe_clz(unsigned value);

static char command_line[256];

int main(void) {
  unsigned block[4] = {(unsigned)command_line, sizeof command_line, 0, 0};
  rt_angel(21, block);
  rt_printf("command line: [%s]\n", command_line);

  union {
    unsigned word;
    unsigned char bytes[4];
  } order = {0x01020304};
  rt_printf("byte order: %s\n", order.bytes[0] == 1 ? "big" : "little");

  unsigned heap[4];
  block[0] = (unsigned)heap;
  rt_angel(22, block);
  rt_printf("memory top: 0x%x\n", heap[1]);

  rt_printf("clz of 0xf00000: 0x%x\n", probe_clz(0x00f00000));
  return 42;
}
