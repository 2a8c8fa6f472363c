/* Test programs load at 0x8000, above the vectors, stubs and emulator image
   that the simulator places in low memory; the stack grows down from 2 MiB. */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = 0x200000;
}
