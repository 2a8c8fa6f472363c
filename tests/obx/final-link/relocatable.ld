SECTIONS
{
  /DISCARD/ : { *(.ARM.exidx*) }
}
