/* The layout the final-link tests give the link driver: the runtime's,
   each pattern its own list as the driver takes them, and the unwinding
   index last (ld.lld-19 adds entries of its own there). */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .text : { *(.text.start) *(.text) *(.text.*) }
  .rodata : { *(.rodata) *(.rodata.*) }
  .data : { *(.data) *(.data.*) }
  .bss : {
    __bss_start = .;
    *(.bss) *(.bss.*)
    __bss_end = .;
  }
  .ARM.exidx : { *(.ARM.exidx*) }
  __stack_top = 0x200000;
}
