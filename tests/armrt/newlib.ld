/* Programs over newlib load at 0x8000, above what the simulator places in
   low memory.  The start-up code clears __bss_start__ to __bss_end__ and the
   heap grows from end. */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .ARM.exidx : { *(.ARM.exidx .ARM.exidx.*) }
  .preinit_array : {
    PROVIDE(__preinit_array_start = .);
    KEEP(*(.preinit_array))
    PROVIDE(__preinit_array_end = .);
  }
  .init_array : {
    PROVIDE(__init_array_start = .);
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    PROVIDE(__init_array_end = .);
  }
  .fini_array : {
    PROVIDE(__fini_array_start = .);
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array))
    PROVIDE(__fini_array_end = .);
  }
  .data : { *(.data .data.*) }
  .bss : ALIGN(8) {
    __bss_start__ = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(8);
    __bss_end__ = .;
  }
  end = .;
  _end = .;
  __end__ = .;
}
