SECTIONS {
  .text 0x8000 : { *(.text*) }
  .eh_frame 0x9000 : { *(.eh_frame) }
  .eh_frame_hdr 0x9800 : { *(.eh_frame_hdr) }
  .data 0xa000 : { *(.data*) *(.bss*) }
}
