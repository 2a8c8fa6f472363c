/* The program's link script with .data placed apart from its load address:
   it runs at 0x40000 and is stored for loading at 0x100000. */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data 0x40000 : AT(0x100000) { *(.data .data.*) }
  .bss : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = 0x200000;
}
