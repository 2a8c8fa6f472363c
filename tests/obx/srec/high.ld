/* A program placed above 16 MiB, so that its S-records need 32-bit addresses. */
ENTRY(_start)
SECTIONS
{
  . = 0x1000000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = 0x1200000;
}
