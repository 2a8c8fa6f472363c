// Relocation cookies (a cursor over one section's relocations with its
// file's local symbols), the section a relocation keeps, and section
// collection: marking from the roots and sweeping what was not reached.
#ifndef OBX_ELFLINK_GC_H
#define OBX_ELFLINK_GC_H

#include "elflink.h"

namespace obxlib {

struct elf_reloc_cookie {
  Elf_Internal_Rela *rels;
  Elf_Internal_Rela *rel;
  Elf_Internal_Rela *relend;
  Elf_Internal_Sym *locsyms;
  obx *aobx;
  obx_size_type locsymcount;
  obx_size_type extsymoff;
  elf_link_hash_entry **sym_hashes;
  int r_sym_shift;
  obx_boolean bad_symtab;
};

// The file part: its local symbols (cached or read) and symbol hashes.
obx_boolean init_reloc_cookie(elf_reloc_cookie *cookie, obx_link_info *info, obx *abx);
void fini_reloc_cookie(elf_reloc_cookie *cookie, obx *abx);
// The section part: its relocations, or empty bounds when it has none.
obx_boolean init_reloc_cookie_rels(elf_reloc_cookie *cookie, obx_link_info *info, obx *abx, asection *sec);
void fini_reloc_cookie_rels(elf_reloc_cookie *cookie, asection *sec);
obx_boolean init_reloc_cookie_for_section(elf_reloc_cookie *cookie, obx_link_info *info, asection *sec);
void fini_reloc_cookie_for_section(elf_reloc_cookie *cookie, asection *sec);

// The section the cookie's current relocation refers to, or none.
asection *_obx_elf_gc_mark_rsec(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn gc_mark_hook,
                                elf_reloc_cookie *cookie);
asection *_obx_elf_gc_mark_hook(asection *sec, obx_link_info *info, Elf_Internal_Rela *rel,
                                elf_link_hash_entry *h, Elf_Internal_Sym *sym);

// Marks a section and every section reachable from it through group rings
// and relocations, working through a list rather than the stack so that a
// chain of any length is safe.
obx_boolean _obx_elf_gc_mark(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn gc_mark_hook);
// Marks what the cookie's current relocation reaches.
obx_boolean _obx_elf_gc_mark_reloc(obx_link_info *info, asection *sec, elf_gc_mark_hook_fn gc_mark_hook,
                                   elf_reloc_cookie *cookie);

// Marks what the frame entries of code section sec (FDEs, and the first
// time each CIE is met, its personality) refer to; the cookie holds the
// relocations of eh_frame, the section's file's frame section.
obx_boolean _obx_elf_gc_mark_fdes(obx_link_info *info, asection *sec, asection *eh_frame,
                                  elf_gc_mark_hook_fn gc_mark_hook, elf_reloc_cookie *cookie);

// Virtual-table records of the back end's relocation scan: the class whose
// table starts at offset in section inherits from parent (none: no parent
// that can be merged), and entry addend of h's table is used.
obx_boolean obx_elf_gc_record_vtinherit(obx *abx, asection *sec, elf_link_hash_entry *parent, obx_vma offset);
obx_boolean obx_elf_gc_record_vtentry(obx *abx, asection *sec, elf_link_hash_entry *h, obx_vma addend);

// GOT offsets from the reference counts of a back end that counts GOT
// references (locals per input, then globals); then the final link.
obx_boolean obx_elf_gc_common_finalize_got_offsets(obx *output, obx_link_info *info);
obx_boolean obx_elf_gc_common_final_link(obx *output, obx_link_info *info);

}  // namespace obxlib

#endif
