/* Below 1 MiB with the data above 64 KiB: segment base and segment start
   records. */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data 0x1fff8 : { *(.data .data.*) }
  .bss : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = 0x200000;
}
