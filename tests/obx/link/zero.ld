/* Every allocated section at 0, as the relocated read places them. */
SECTIONS {
  .text 0 : { *(.text) }
  .rodata 0 : { *(.rodata) }
  .data 0 : { *(.data) }
}
