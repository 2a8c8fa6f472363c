/* Code and constants in ROM, initialised data run from RAM but loaded after
   the constants in ROM: sections whose load and run addresses differ. */
ENTRY(_start)
MEMORY
{
  ROM (rx) : ORIGIN = 0x8000, LENGTH = 1M
  RAM (rwx) : ORIGIN = 0x180000, LENGTH = 256K
}
SECTIONS
{
  .text : { *(.text.start) *(.text .text.*) } > ROM
  .rodata : { *(.rodata .rodata.*) } > ROM
  .data : { *(.data .data.*) } > RAM AT > ROM
  .bss : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM
  __stack_top = 0x200000;
}
