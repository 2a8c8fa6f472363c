/* The layout the ARM link tests give the link driver: the runtime's, each
   pattern its own list as the driver takes them; linker-made stubs follow
   the input sections of .text in both links, so the data starts at a fixed
   address whatever their shapes; the unwinding index goes last (ld.lld-19
   adds entries of its own there). */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .text : { *(.text.start) *(.text) }
  .rodata 0xa000 : { *(.rodata) *(.rodata.*) }
  .data : { *(.data) *(.data.*) }
  .bss : {
    __bss_start = .;
    *(.bss) *(.bss.*)
    __bss_end = .;
  }
  .ARM.exidx : { *(.ARM.exidx*) }
  __stack_top = 0x200000;
}
