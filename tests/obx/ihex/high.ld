/* At 0x08000000 with the data in the next 64 KiB: linear base and linear
   start records. */
ENTRY(_start)
SECTIONS
{
  . = 0x08000000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data 0x08010000 : { *(.data .data.*) }
  .bss : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = 0x200000;
}
