/* 26-bit test programs that bring their own exception vectors: code from 0. */
ENTRY(_start)
SECTIONS
{
  . = 0;
  .text : { *(.text.start) *(.text .text.*) }
  .data : { *(.data .data.*) }
}
