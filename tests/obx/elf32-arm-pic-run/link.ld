/* The runtime's layout with the thread data after .data; the thread data's
   bounds let the program copy it into its thread block. */
ENTRY(_start)
SECTIONS
{
  . = 0x8000;
  .text : { *(.text.start) *(.text) *(.text.*) }
  .rodata : { *(.rodata) *(.rodata.*) }
  .data : { *(.data) *(.data.*) }
  .tdata : { __tdata_start = .; *(.tdata) *(.tdata.*) __tdata_end = .; }
  .tbss : { *(.tbss) *(.tbss.*) }
  .bss : {
    __bss_start = .;
    *(.bss) *(.bss.*)
    __bss_end = .;
  }
  __stack_top = 0x200000;
}
