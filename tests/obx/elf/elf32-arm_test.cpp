// The eight ELF target vectors and their four back-end records: names, byte
// orders, alternatives, shared settings, the recognition list, the
// record-size tables and the settings in which the back ends differ.
#include <elf-obx.h>
#include <elf32-arm-flags.h>
#include <elf32-arm-secdata.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace obxlib;

namespace {

// One expected line per vector: its byte order, its partner of the other order, the back-end
// record it uses and the mark its object data must carry.
struct vector_row {
  const obx_target *vector;
  const char *name;
  obx_endian order;
  const obx_target *alternative;
  const elf_backend_data *backend;
  elf_object_id object_id;
};

// Vectors come in little and big pairs that share one back-end record and name each other as
// alternative. A new pair needs both lines, since the tests below loop over this table.
const vector_row vectors[] = {
    {&obx_elf32_littlearm_vec, "elf32-littlearm", OBX_ENDIAN_LITTLE, &obx_elf32_bigarm_vec, &elf32_arm_bed,
     ARM_ELF_TDATA},
    {&obx_elf32_bigarm_vec, "elf32-bigarm", OBX_ENDIAN_BIG, &obx_elf32_littlearm_vec, &elf32_arm_bed, ARM_ELF_TDATA},
    {&obx_elf32_littlearm_vxworks_vec, "elf32-littlearm-vxworks", OBX_ENDIAN_LITTLE, &obx_elf32_bigarm_vxworks_vec,
     &elf32_arm_vxworks_bed, ARM_ELF_TDATA},
    {&obx_elf32_bigarm_vxworks_vec, "elf32-bigarm-vxworks", OBX_ENDIAN_BIG, &obx_elf32_littlearm_vxworks_vec,
     &elf32_arm_vxworks_bed, ARM_ELF_TDATA},
    {&obx_elf32_littlearm_symbian_vec, "elf32-littlearm-symbian", OBX_ENDIAN_LITTLE, &obx_elf32_bigarm_symbian_vec,
     &elf32_arm_symbian_bed, ARM_ELF_TDATA},
    {&obx_elf32_bigarm_symbian_vec, "elf32-bigarm-symbian", OBX_ENDIAN_BIG, &obx_elf32_littlearm_symbian_vec,
     &elf32_arm_symbian_bed, ARM_ELF_TDATA},
    {&obx_elf32_little_generic_vec, "elf32-little", OBX_ENDIAN_LITTLE, &obx_elf32_big_generic_vec,
     &elf32_generic_bed, GENERIC_ELF_TDATA},
    {&obx_elf32_big_generic_vec, "elf32-big", OBX_ENDIAN_BIG, &obx_elf32_little_generic_vec, &elf32_generic_bed,
     GENERIC_ELF_TDATA},
};

TEST(ElfVectors, NamesOrdersAlternativesAndBackEnds) {
  // The bytes are all different, so the two orders cannot be confused: read big-endian they give
  // 0x12345678, read little-endian 0x78563412.
  const unsigned char word[4] = {0x12, 0x34, 0x56, 0x78};
  for (const vector_row &r : vectors) {
    SCOPED_TRACE(r.name);
    const obx_target &t = *r.vector;
    EXPECT_STREQ(t.name, r.name);
    EXPECT_EQ(t.flavour, obx_target_elf_flavour);
    EXPECT_EQ(t.byteorder, r.order);
    EXPECT_EQ(t.header_byteorder, r.order);
    obx_vma expected = r.order == OBX_ENDIAN_BIG ? 0x12345678u : 0x78563412u;
    // Data and header fields have separate readers in the vector; both have to follow the same
    // order.
    EXPECT_EQ(t.obx_getx32(word), expected);
    EXPECT_EQ(t.obx_h_getx32(word), expected);
    EXPECT_EQ(t.alternative_target, r.alternative);
    // Going to the alternative and back must end at the starting vector, which catches a pair
    // linked in one direction only.
    EXPECT_EQ(t.alternative_target->alternative_target, r.vector);
    EXPECT_EQ(t.backend_data, r.backend);
    EXPECT_EQ(t.object_flags, 0x1ffu);
    EXPECT_EQ(t.section_flags, 0x3c1a13fu);
    EXPECT_EQ(t.symbol_leading_char, 0);
    EXPECT_EQ(t.ar_pad_char, '/');
    // The name field of an archive member header has 16 characters, and the '/' that ends a name
    // takes one of them.
    EXPECT_EQ(t.ar_max_namelen, 15);
    EXPECT_EQ(t._obx_check_format[obx_object], obx_elf32_object_p);
    EXPECT_EQ(t._obx_check_format[obx_core], obx_elf32_core_file_p);
    EXPECT_EQ(t._obx_set_format[obx_core], obx_elf_mkcorefile);
    EXPECT_EQ(t._obx_is_group_section, obx_elf_is_group_section);
    // The ARM vectors, variants included, need their own hook to attach ARM data to a new section;
    // the generic ones use the plain ELF hook.
    EXPECT_EQ(t._new_section_hook,
              r.backend == &elf32_generic_bed ? _obx_elf_new_section_hook : elf32_arm_new_section_hook);
  }
}

// The slots in which the ARM and the generic vectors differ.
TEST(ElfVectors, ArmAndGenericVectorsDifferInTheirOwnSlots) {
  for (const vector_row &r : vectors) {
    SCOPED_TRACE(r.name);
    const obx_target &t = *r.vector;
    // The back-end record tells the two kinds apart, so the VxWorks and Symbian vectors are held
    // to the same ARM slots as the plain ones.
    if (r.backend == &elf32_generic_bed) {
      EXPECT_EQ(t._close_and_cleanup, _obx_elf_close_and_cleanup);
      EXPECT_EQ(t._obx_print_private_obx_data, _obx_elf_print_private_obx_data);
      EXPECT_EQ(t._obx_link_add_symbols, elf32_generic_link_add_symbols);
    } else {
      EXPECT_EQ(t._close_and_cleanup, elf32_arm_close_and_cleanup);
      EXPECT_EQ(t._obx_print_private_obx_data, elf32_arm_print_private_obx_data);
      EXPECT_EQ(t._obx_link_add_symbols, obx_elf_link_add_symbols);
    }
  }
}

// Through the vector, the members of a C++ object's COMDAT groups are group
// sections and its other sections are not.
TEST(ElfVectors, GroupMembersAreGroupSectionsThroughTheVector) {
  const std::string path = std::string(ARM_PROGRAM_DIR) + "/elfrec/groups_le.o";
  // With a null target name the format check has to recognise the file by itself.
  obx *abx = obx_openr(path.c_str(), nullptr);
  ASSERT_NE(abx, nullptr);
  ASSERT_TRUE(obx_check_format(abx, obx_object));
  unsigned members = 0;
  for (asection *section = abx->sections; section != nullptr; section = section->next) {
    // Membership is read from the ELF section data: a section with a successor in a group's ring
    // counts as a member. The vector's answer is compared with that for each section.
    bool member = elf_next_in_group(section) != nullptr;
    members += member;
    EXPECT_EQ(abx->xvec->_obx_is_group_section(abx, section) != FALSE, member) << section->name;
  }
  // Keeps the loop from passing on a file without groups, where both sides would be false
  // throughout.
  EXPECT_GT(members, 0u);
  obx_close(abx);
}

TEST(ElfVectors, TheDataConstructorOfEachVectorMarksItsBackEnd) {
  for (const vector_row &r : vectors) {
    obx *abx = _obx_new_obx();
    ASSERT_NE(abx, nullptr);
    abx->xvec = r.vector;
    // Called through the vector's slot on a bare descriptor, so no file is opened. The constructor
    // allocates the ELF data that the next line reads.
    ASSERT_TRUE(r.vector->_obx_set_format[obx_object](abx)) << r.name;
    EXPECT_EQ(elf_tdata(abx)->object_id, r.object_id) << r.name;
    _obx_delete_obx(abx);
  }
}

TEST(ElfVectors, FourStandInTheRecognitionListAheadOfTheTextFormatsAndTheVariantsAreFoundByName) {
  // The order matters as well as the names, since the loop compares position by position from the
  // start of the recognition list.
  const char *listed[] = {"elf32-littlearm", "elf32-bigarm", "elf32-little", "elf32-big"};
  for (int i = 0; i < 4; ++i)
    EXPECT_STREQ(_obx_target_vector[i]->name, listed[i]);
  EXPECT_NE(_obx_target_vector[4], nullptr);
  EXPECT_NE(_obx_target_vector[4]->flavour, obx_target_elf_flavour);
  EXPECT_EQ(obx_default_vector[0], &obx_elf32_littlearm_vec);
  // The variants stay out of the lists, but their exact names select them,
  // also through the environment.
  const char **names = obx_target_list();
  // The null-terminated array of names belongs to the caller, which is why it is freed after the
  // loop.
  ASSERT_NE(names, nullptr);
  for (const vector_row &r : vectors) {
    if (r.backend != &elf32_arm_vxworks_bed && r.backend != &elf32_arm_symbian_bed)
      continue;
    EXPECT_EQ(obx_find_target(r.name, nullptr), r.vector) << r.name;
    // With a null name obx_find_target takes the name from this variable. It is removed right
    // after the lookup so that later lookups with a null name are not steered by it.
    ASSERT_EQ(setenv("ZYXTARGET", r.name, 1), 0);
    EXPECT_EQ(obx_find_target(nullptr, nullptr), r.vector) << r.name;
    ASSERT_EQ(unsetenv("ZYXTARGET"), 0);
    for (const obx_target *const *t = _obx_target_vector; *t != nullptr; ++t)
      EXPECT_NE(*t, r.vector) << r.name;
    for (const char **n = names; *n != nullptr; ++n)
      EXPECT_STRNE(*n, r.name);
    // The callback answers 1 for the wanted vector, so a null result means the search never came
    // across it. The cast only drops const to fit the untyped argument and nothing is written
    // through it.
    EXPECT_EQ(obx_search_for_target([](const obx_target *t, void *want) { return t == want ? 1 : 0; },
                                    const_cast<obx_target *>(r.vector)),
              nullptr);
  }
  std::free(names);
  // Patterns never reach them, and a near name is no name.
  for (const char *near : {"elf32-littlearm-vxwork", "ELF32-LITTLEARM-VXWORKS", "elf32-bigarm-symbian "}) {
    obx_set_error(obx_error_no_error);
    // The error is cleared before each lookup, so invalid_target has to come from this one.
    EXPECT_EQ(obx_find_target(near, nullptr), nullptr) << near;
    EXPECT_EQ(obx_get_error(), obx_error_invalid_target);
  }
  EXPECT_EQ(obx_find_target("elf32-big", nullptr), &obx_elf32_big_generic_vec);
  // The word "default" selects the vector that stands first in obx_default_vector.
  EXPECT_EQ(obx_find_target("default", nullptr), &obx_elf32_littlearm_vec);
}

TEST(ElfBackEnds, SettingsOfTheFourRecords) {
  // The row initialisers are positional, so a field added or moved here shifts the meaning of the
  // numbers in each row below.
  struct row {
    const char *what;
    const elf_backend_data *b;
    obx_architecture arch;
    int machine;
    obx_vma maxpagesize, minpagesize, commonpagesize;
    flagword dynamic_sec_flags;
    const elf_size_info *sizes;
    obx_vma got_header_size;
    unsigned rel, rela, default_rela, got_plt, plt_readonly, plt_sym, gc;
    const char *vendor;
    unsigned attributes_type;
  };
  // VxWorks is the one ARM record that uses RELA and not REL, and its maximum page size is 0x1000
  // instead of 0x8000. Symbian has no GOT header and no separate PLT part of the GOT. The generic
  // record has page sizes of 1, so it asks for no page alignment.
  const row rows[] = {
      {"ARM", &elf32_arm_bed, obx_arch_arm, 40, 0x8000, 0x1000, 0x1000, 0x104103, &elf32_arm_size_info, 12, 1, 0,
       0, 1, 1, 0, 1, "aeabi", 0x70000003},
      {"VxWorks", &elf32_arm_vxworks_bed, obx_arch_arm, 40, 0x1000, 0x1000, 0x1000, 0x104103, &elf32_arm_size_info,
       12, 0, 1, 1, 1, 1, 1, 1, "aeabi", 0x70000003},
      {"Symbian", &elf32_arm_symbian_bed, obx_arch_arm, 40, 0x8000, 0x1000, 0x1000, 0x104100, &elf32_arm_size_info,
       0, 1, 0, 0, 0, 1, 0, 1, "aeabi", 0x70000003},
      {"generic", &elf32_generic_bed, obx_arch_unknown, 0, 1, 1, 1, 0x104103, &_obx_elf32_size_info, 0, 0, 1, 1, 0,
       0, 0, 0, nullptr, 0x6ffffff5},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    const elf_backend_data &b = *r.b;
    EXPECT_EQ(b.arch, r.arch);
    EXPECT_EQ(b.elf_machine_code, r.machine);
    EXPECT_EQ(b.elf_osabi, 0);
    EXPECT_EQ(b.maxpagesize, r.maxpagesize);
    EXPECT_EQ(b.minpagesize, r.minpagesize);
    EXPECT_EQ(b.commonpagesize, r.commonpagesize);
    EXPECT_EQ(b.dynamic_sec_flags, r.dynamic_sec_flags);
    EXPECT_EQ(b.s, r.sizes);
    EXPECT_EQ(b.got_header_size, r.got_header_size);
    EXPECT_EQ(b.may_use_rel_p, r.rel);
    EXPECT_EQ(b.may_use_rela_p, r.rela);
    EXPECT_EQ(b.default_use_rela_p, r.default_rela);
    EXPECT_EQ(b.want_got_plt, r.got_plt);
    EXPECT_EQ(b.plt_readonly, r.plt_readonly);
    EXPECT_EQ(b.want_plt_sym, r.plt_sym);
    EXPECT_EQ(b.can_gc_sections, r.gc);
    // Reference counting is expected to go with section garbage collection, so both are checked
    // against the same column.
    EXPECT_EQ(b.can_refcount, r.gc);
    EXPECT_STREQ(b.obj_attrs_vendor, r.vendor);
    // The section name is expected only where a vendor is set. EXPECT_STREQ takes two null
    // pointers as equal, which covers the generic record.
    EXPECT_STREQ(b.obj_attrs_section, r.vendor != nullptr ? ".ARM.attributes" : nullptr);
    EXPECT_EQ(b.obj_attrs_section_type, r.attributes_type);
    EXPECT_EQ(b.plt_alignment, 2u);
    EXPECT_EQ(b.want_got_sym, 1u);
    EXPECT_EQ(b.want_dynbss, 1u);
    EXPECT_EQ(b.default_execstack, 1u);
    // The OR is 0 only if all six settings are 0. A failure shows the combined value and not which
    // setting caused it.
    EXPECT_EQ(b.collect | b.type_change_ok | b.rela_normal | b.sign_extend_vma | b.plt_not_loaded |
                  b.want_p_paddr_set_to_zero,
              0u);
    EXPECT_EQ(b.elf_machine_alt1 | b.elf_machine_alt2, 0);
    EXPECT_EQ(b.relplt_name, nullptr);
    // The slots the ELF layer calls without testing them.
    EXPECT_NE(b.elf_backend_section_from_shdr, nullptr);
    EXPECT_EQ(b.get_sec_type_attr, _obx_elf_get_sec_type_attr);
    EXPECT_EQ(b.elf_backend_section_from_phdr, _obx_elf_make_section_from_phdr);
    EXPECT_EQ(b.link_order_error_handler, _obx_default_error_handler);
  }
  // Checks that hold for single records and so have no column in the table.
  EXPECT_EQ(elf32_arm_bed.special_sections, nullptr);
  EXPECT_EQ(elf32_arm_symbian_bed.special_sections, elf32_arm_symbian_special_sections);
  EXPECT_EQ(elf32_arm_bed.elf_backend_final_write_processing, elf32_arm_final_write_processing);
  EXPECT_EQ(elf32_generic_bed.elf_backend_section_from_shdr, _obx_elf_make_section_from_shdr);
}

TEST(ElfBackEnds, RecordSizeTablesOfTheClass) {
  // The ARM table is a separate object but must agree with the common ELF32 one in the sizes and
  // in the three functions checked here.
  for (const elf_size_info *s : {&_obx_elf32_size_info, &elf32_arm_size_info}) {
    const unsigned sizes[] = {s->sizeof_ehdr,       s->sizeof_phdr,          s->sizeof_shdr, s->sizeof_rel,
                              s->sizeof_rela,       s->sizeof_sym,           s->sizeof_dyn,  s->sizeof_note,
                              s->sizeof_hash_entry, s->int_rels_per_ext_rel, s->arch_size,   s->log_file_align,
                              s->elfclass,          s->ev_current};
    // Paired by position with the list above. A REL entry is two 4-byte words, 8 bytes; RELA adds
    // an addend for 12. The alignment is a base-2 logarithm, so 2 means 4 bytes.
    const unsigned expected[] = {52, 32, 40, 8, 12, 16, 8, 13, 4, 1, 32, 2, 1, 1};
    // The bound of 14 is written out and has to change together with both arrays.
    for (int i = 0; i < 14; ++i)
      EXPECT_EQ(sizes[i], expected[i]) << i;
    EXPECT_EQ(s->swap_reloc_in, obx_elf32_swap_reloc_in);
    EXPECT_EQ(s->swap_reloca_out, obx_elf32_swap_reloca_out);
    EXPECT_EQ(s->write_shdrs_and_ehdr, obx_elf32_write_shdrs_and_ehdr);
  }
}

TEST(ElfGeneric, RelocationsReadKeepAnUnknownKind) {
  arelent cache{};
  // The info word is not zero, so the type 0 expected below comes from the placeholder kind and
  // not from the relocation that was read.
  Elf_Internal_Rela rel{0x10, 0x1234, 0};
  elf_generic_info_to_howto(nullptr, &cache, &rel);
  ASSERT_NE(cache.howto, nullptr);
  EXPECT_STREQ(cache.howto->name, "UNKNOWN");
  EXPECT_EQ(cache.howto->type, 0u);
  // An empty destination mask means that applying this kind would change no bits.
  EXPECT_EQ(cache.howto->dst_mask, 0u);
  arelent other{};
  elf_generic_info_to_howto_rel(nullptr, &other, &rel);
  // Compares pointers: the REL and RELA readers hand out the same shared record.
  EXPECT_EQ(other.howto, cache.howto);
}

TEST(ElfGeneric, FilesWithRelocationsDoNotJoinALink) {
  obx *abx = _obx_new_obx();
  abx->filename = "x86.o";
  abx->xvec = &obx_elf32_little_generic_vec;
  abx->direction = write_direction;
  // Creates the ELF data, header included, so it must come before the machine code is stored in
  // that header.
  ASSERT_TRUE(obx_elf_make_generic_object(abx));
  elf_elfheader(abx)->e_machine = EM_386;
  for (const char *name : {".text", ".data", ".rodata"}) {
    // Two of the three sections are marked as having relocations. .rodata is the counterexample
    // that must not be reported.
    flagword flags = std::strcmp(name, ".rodata") == 0 ? OBX_SECT_ALLOCATE : OBX_SECT_ALLOCATE | OBX_SECT_HAS_RELOCS;
    ASSERT_NE(obx_make_section_with_flags(abx, name, flags), nullptr);
  }
  obx_set_error(obx_error_no_error);
  // The message goes to the standard error stream, so the capture starts just before the call and
  // ends just after it.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(elf32_generic_link_add_symbols(abx, nullptr));
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
  // The number in brackets is the header's e_machine; EM_386 is 3.
  const std::string message = "x86.o: Relocations in generic ELF (EM: 3)\n";
  int count = 0;
  // Restarts one character past each hit to count all occurrences. Two of them show that the
  // function goes on after the first offending section instead of stopping there.
  for (std::size_t at = messages.find(message); at != std::string::npos; at = messages.find(message, at + 1))
    ++count;
  EXPECT_EQ(count, 2) << messages;  // one per section with relocations
  _obx_delete_obx(abx);
}

}  // namespace
