// VxWorks link support: the GOTT symbols on input (a clang-19 object added
// through the VxWorks vectors' own symbol input) and on output, the unloaded
// PLT relocation section, relocations against shared-library definitions,
// and the thread-local dynamic entries.  No tool here makes VxWorks files,
// so the rest is driven by direct calls on tables and sections made here.
#include <gtest/gtest.h>

#include "elf-vxworks.h"
#include "elflink.h"
#include "link_driver.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

// The longest result is "0x", 16 digits and the closing null, 19 characters, so the buffer holds
// any 64-bit value. Zero is written as "0x0".
std::string hex(obx_vma value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// ---------------------------------------------------------------- GOTT symbols

TEST(VxWorksGott, TheNamesAreJudgedAfterTheTargetsLeadingCharacter) {
  // A copy of the vector that differs just in its leading character. It has to outlive the
  // descriptor below, which points to it.
  obx_target underscored = obx_elf32_littlearm_vxworks_vec;
  underscored.symbol_leading_char = '_';
  obx plain{};
  plain.xvec = &obx_elf32_littlearm_vxworks_vec;
  obx leading{};
  leading.xvec = &underscored;
  struct row {
    const char *name;
    bool plain;
    bool leading;
  };
  // With a leading '_' one underscore is taken off before comparing, so "__GOTT_BASE__" no longer
  // matches and "___GOTT_BASE__" does. The rows with a character missing or added show that the
  // whole name counts, not a prefix, and the empty name must simply be refused.
  const std::vector<row> rows = {
      {"__GOTT_BASE__", true, false},   {"__GOTT_INDEX__", true, false}, {"___GOTT_BASE__", false, true},
      {"___GOTT_INDEX__", false, true}, {"__GOTT_BASE", false, false},   {"__GOTT_BASE__x", false, false},
      {"", false, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(elf_vxworks_gott_symbol_p(&plain, r.name), r.plain);
    EXPECT_EQ(elf_vxworks_gott_symbol_p(&leading, r.name), r.leading);
  }
}

TEST(VxWorksGott, OnlyTheVxWorksRecordsHoldTheSymbolAndRelocationHooks) {
  for (const obx_target *t : {&obx_elf32_littlearm_vxworks_vec, &obx_elf32_bigarm_vxworks_vec}) {
    const auto *bed = static_cast<const elf_backend_data *>(t->backend_data);
    EXPECT_EQ(bed->elf_add_symbol_hook, elf_vxworks_add_symbol_hook);
    EXPECT_EQ(bed->elf_backend_emit_relocs, elf_vxworks_emit_relocs);
  }
  // The plain ARM, Symbian and generic vectors must have no such hook, or the names would be
  // treated specially in their links too.
  for (const obx_target *t : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_symbian_vec, &obx_elf32_little_generic_vec})
    EXPECT_EQ(static_cast<const elf_backend_data *>(t->backend_data)->elf_add_symbol_hook, nullptr) << t->name;
}

TEST(VxWorksGott, TheAddSymbolHookMakesThemWeakForASharedOutputOrASharedInput) {
  struct row {
    bool shared_output;
    bool shared_input;
    const char *name;
    bool weak;
  };
  // One shared side, output or input, is enough to make a GOTT name weak. The last row has both
  // and an ordinary name, which must stay global.
  const std::vector<row> rows = {
      {false, false, "__GOTT_BASE__", false}, {true, false, "__GOTT_BASE__", true},
      {false, true, "__GOTT_INDEX__", true},  {true, true, "__GOTT_INDEX__", true},
      {true, true, "other", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.shared_output ? " shared output" : "") + (r.shared_input ? " shared input" : ""));
    obx input{};
    input.xvec = &obx_elf32_littlearm_vxworks_vec;
    input.flags = r.shared_input ? OBX_FILE_DYNAMIC : 0;
    obx_link_info info{};
    info.shared = r.shared_output;
    Elf_Internal_Sym sym{};
    // The type is set along with the binding so that the test can see the hook replace the binding
    // alone.
    sym.st_info = static_cast<unsigned char>(ELF_ST_INFO(STB_GLOBAL, STT_OBJECT));
    const char *name = r.name;
    flagword flags = OBX_SYM_GLOBAL;
    asection *section = nullptr;
    obx_vma value = 0;
    EXPECT_TRUE(elf_vxworks_add_symbol_hook(&input, &info, &sym, &name, &flags, &section, &value));
    EXPECT_EQ(ELF_ST_BIND(sym.st_info), r.weak ? STB_WEAK : STB_GLOBAL);
    EXPECT_EQ(ELF_ST_TYPE(sym.st_info), STT_OBJECT);
    // The weak flag is added to the global flag and does not replace it, and it must agree with
    // the binding written into the symbol.
    EXPECT_EQ(flags, r.weak ? OBX_SYM_GLOBAL | OBX_SYM_WEAK : OBX_SYM_GLOBAL);
  }
}

class VxWorksSymbolInput : public testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, VxWorksSymbolInput, testing::Values("le", "be"));

TEST_P(VxWorksSymbolInput, AnObjectsGottDefinitionsEnterASharedLinkWeak) {
  const bool little = GetParam() == "le";
  // The same object is linked both ways: its two GOTT definitions must be weak only in the shared
  // link, and "other" must be an ordinary definition in both.
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "executable");
    std::vector<std::string> types;
    link_plan plan;
    // The VxWorks vectors stand in no list: the input is opened as plain
    // ARM and given the VxWorks vector before it is recognised.
    plan.output_target = little ? "elf32-littlearm" : "elf32-bigarm";
    plan.steps.open_input = [little](const std::string &path) {
      obx *input = obx_openr(path.c_str(), little ? "elf32-littlearm" : "elf32-bigarm");
      if (input != nullptr)
        input->xvec = little ? &obx_elf32_littlearm_vxworks_vec : &obx_elf32_bigarm_vxworks_vec;
      return input;
    };
    plan.inputs = {std::string(ARM_PROGRAM_DIR) + "/elf-vxworks/" + GetParam() + "/gott.o"};
    plan.options = [shared](obx_link_info *info) {
      info->shared = shared;
      info->executable = !shared;
    };
    plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
    // The symbol types are read in this step, where the hash table is at hand, and kept in types.
    // The result of run_link is therefore not looked at.
    plan.steps.inputs_added = [&types](obx_link_info *info) {
      for (const char *name : {"__GOTT_BASE__", "__GOTT_INDEX__", "other"}) {
        auto *h = elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
        types.push_back(h == nullptr ? "none" : h->root.type == obx_link_hash_defweak ? "defweak" : "defined");
      }
      return false;
    };
    run_link(plan);
    const std::string gott = shared ? "defweak" : "defined";
    EXPECT_EQ(types, (std::vector<std::string>{gott, gott, "defined"}));
  }
}

// ---------------------------------------------------------------- tables and sections made here

class VxWorksLink : public testing::Test {
 protected:
  void TearDown() override {
    // Tests that make a table in every round free it themselves and clear the pointer, so it is
    // not freed a second time here.
    if (info.hash != nullptr)
      _obx_generic_link_hash_table_free(info.hash);
    for (obx *abx : opened)
      obx_close_all_done(abx);
  }

  // A descriptor of the vector, in memory; the VxWorks vectors stand in no
  // list, so they are taken by name.
  obx *open(const obx_target &target) {
    // Opened under a listed target and then switched to the wanted vector. The switch has to come
    // before the format is set, so that the object data is set up by the wanted vector.
    obx *abx = obx_openw("/dev/null", "elf32-littlearm");
    EXPECT_NE(abx, nullptr);
    if (abx == nullptr)
      return nullptr;
    opened.push_back(abx);
    abx->xvec = &target;
    EXPECT_TRUE(obx_set_format(abx, obx_object));
    return abx;
  }

  // Overwrites output and info.hash, so an earlier table must have been freed first. The earlier
  // output stays in opened and is closed at the end.
  void make_table(const obx_target &target) {
    output = open(target);
    ASSERT_NE(output, nullptr);
    info.output_obx = output;
    info.hash = obx_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
  }

  // Finds the entry or creates it, copying the name; an indirect entry is not followed.
  elf_link_hash_entry *entry(const char *name) {
    return elf_link_hash_lookup(elf_hash_table(&info), name, TRUE, TRUE, FALSE);
  }

  // Starts zeroed, so a test that never calls make_table leaves hash null and TearDown has no
  // table to free.
  obx_link_info info{};
  obx *output = nullptr;
  std::vector<obx *> opened;
};

// Writes the fields a linkage symbol is judged by as one line, so that a failed comparison shows
// them all. A dynindx of -1 means the symbol is not dynamic and is written as 0.
std::string linkage(const elf_link_hash_entry *h) {
  return std::string(h->root.root.string) + " indx " + std::to_string(h->indx) + " type " + std::to_string(h->type) +
         " visibility " + std::to_string(ELF_ST_VISIBILITY(h->other)) + " forced_local " +
         std::to_string(h->forced_local) + " dynamic " + std::to_string(h->dynindx != -1);
}

TEST_F(VxWorksLink, AnExecutableGetsTheUnloadedPltRelocationsAndTheLinkageSymbolsAreKept) {
  struct row {
    const obx_target *target;
    bool shared;
    std::string unloaded;
  };
  // 0x104108: contents, in memory, read-only, linker-made; not allocated.
  const std::vector<row> rows = {
      {&obx_elf32_littlearm_vxworks_vec, false, ".rela.plt.unloaded 0x104108 2"},
      {&obx_elf32_bigarm_vxworks_vec, true, "none"},
      {&obx_elf32_littlearm_vec, false, ".rel.plt.unloaded 0x104108 2"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.target->name) + (r.shared ? " shared" : ""));
    make_table(*r.target);
    // The kind of output has to be set before the dynamic sections are made, since what is created
    // depends on it.
    info.shared = r.shared;
    info.executable = !r.shared;
    obx *dynobj = open(*r.target);
    // The ELF layer's sections alone: the VxWorks ARM back end's hook would
    // make the VxWorks ones itself.
    ASSERT_TRUE(_obx_elf_create_dynamic_sections(dynobj, &info));
    elf_link_hash_entry *hplt = elf_hash_table(&info)->hplt;
    // The PLT symbol is defined here if the ELF layer made none, because the call under test works
    // on it and the checks below need an entry.
    if (hplt == nullptr)
      hplt = elf_hash_table(&info)->hplt = _obx_elf_define_linkage_sym(dynobj, &info, obx_get_section_by_name(dynobj, ".plt"),
                                                                       "_PROCEDURE_LINKAGE_TABLE_");
    asection *unloaded = nullptr;
    ASSERT_TRUE(elf_vxworks_create_dynamic_sections(dynobj, &info, &unloaded));
    EXPECT_EQ(unloaded == nullptr ? "none"
                                  : std::string(unloaded->name) + " " + hex(unloaded->flags) + " " +
                                        std::to_string(unloaded->alignment_power),
              r.unloaded);
    // The two symbols end up different. The GOT symbol becomes visible and dynamic, while the PLT
    // symbol stays hidden and local; types 1 and 2 are object and function in ELF. Both have indx
    // -2.
    EXPECT_EQ(linkage(elf_hash_table(&info)->hgot),
              "_GLOBAL_OFFSET_TABLE_ indx -2 type 1 visibility 0 forced_local 0 dynamic 1");
    EXPECT_EQ(linkage(hplt), "_PROCEDURE_LINKAGE_TABLE_ indx -2 type 2 visibility 2 forced_local 1 dynamic 0");
    _obx_generic_link_hash_table_free(info.hash);
    info.hash = nullptr;
  }
}

TEST_F(VxWorksLink, AnUndefinedWeakGottSymbolIsWrittenGlobal) {
  make_table(obx_elf32_littlearm_vxworks_vec);
  obx *input = open(obx_elf32_littlearm_vxworks_vec);
  elf_link_hash_entry *base = entry("__GOTT_BASE__");
  base->root.type = obx_link_hash_undefweak;
  // Undefined entries name the input that refers to them. Whether a name is a GOTT symbol depends
  // on a descriptor's leading character, so a descriptor has to be reachable from the entry.
  base->root.u.undef.aobx = input;
  elf_link_hash_entry *other = entry("other");
  other->root.type = obx_link_hash_undefweak;
  other->root.u.undef.aobx = input;
  elf_link_hash_entry *defined = entry("__GOTT_INDEX__");
  defined->root.type = obx_link_hash_defweak;
  struct row {
    const char *name;
    elf_link_hash_entry *h;
    unsigned int binding;
  };
  // The hook needs both the name and an undefined weak entry. A weak definition of a GOTT name
  // stays weak, and so does the right name without an entry.
  const std::vector<row> rows = {
      {"__GOTT_BASE__", base, STB_GLOBAL},
      {"other", other, STB_WEAK},
      {"__GOTT_INDEX__", defined, STB_WEAK},
      {"__GOTT_BASE__", nullptr, STB_WEAK},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.h == nullptr ? " without entry" : ""));
    Elf_Internal_Sym sym{};
    sym.st_info = static_cast<unsigned char>(ELF_ST_INFO(STB_WEAK, STT_OBJECT));
    EXPECT_EQ(elf_vxworks_link_output_symbol_hook(&info, r.name, &sym, nullptr, r.h), 1);
    EXPECT_EQ(ELF_ST_BIND(sym.st_info), r.binding);
    EXPECT_EQ(ELF_ST_TYPE(sym.st_info), STT_OBJECT);
  }
}

TEST_F(VxWorksLink, AnExecutablesRelocationAgainstACopiedSharedVariableNamesTheCopysSection) {
  make_table(obx_elf32_littlearm_vxworks_vec);
  obx *input = open(obx_elf32_littlearm_vxworks_vec);
  asection *bss = obx_make_section(output, ".dynbss");
  // The index that a rewritten relocation must name in place of the symbol's own.
  bss->target_index = 7;
  asection *copy = obx_make_section(input, ".dynbss");
  copy->output_section = bss;
  copy->output_offset = 0x10;
  asection *text = obx_make_section(input, ".text");
  // The output section's relocations, sized for the five written here.
  text->output_section = obx_make_section(output, ".text");
  obx_elf_section_data *osd = elf_section_data(text->output_section);
  // Room for five records of 12 bytes. The section header points into this vector, so the vector
  // must not be resized while the header is in use.
  std::vector<obx_byte> written(5 * 12);
  osd->rel_hdr.sh_entsize = 12;
  osd->rel_hdr.sh_size = written.size();
  osd->rel_hdr.contents = written.data();

  // All defined entries share the copy's section and value 4, so just the two flags can make the
  // outcomes differ.
  auto define = [&](const char *name, bool def_dynamic, bool def_regular) {
    elf_link_hash_entry *h = entry(name);
    h->root.type = obx_link_hash_defined;
    h->root.u.def.section = copy;
    h->root.u.def.value = 4;
    h->def_dynamic = def_dynamic;
    h->def_regular = def_regular;
    return h;
  };
  elf_link_hash_entry *shared_only = define("shared_only", true, false);
  elf_link_hash_entry *also_regular = define("also_regular", true, true);
  elf_link_hash_entry *regular = define("regular", false, true);
  // Known to a shared library but without a definition in the link, so there is no section to name
  // and its relocation must stay as it is.
  elf_link_hash_entry *undefined = entry("undefined");
  undefined->root.type = obx_link_hash_undefined;
  undefined->def_dynamic = 1;

  const std::uint32_t abs32 = 2;
  for (const flagword kind : {OBX_FILE_EXECUTABLE, OBX_FILE_DYNAMIC, flagword{0}}) {
    SCOPED_TRACE(kind);
    // One output serves all three rounds, so the flags of the round before are cleared first. Kind
    // 0 is a relocatable output, where nothing may be rewritten.
    output->flags = (output->flags & ~(OBX_FILE_EXECUTABLE | OBX_FILE_DYNAMIC)) | kind;
    // The relocations and the hash list are built anew in each round, because the call changes
    // both in place.
    std::vector<Elf_Internal_Rela> relocs;
    for (std::uint32_t i = 0; i < 5; ++i)
      relocs.push_back({4 * i, ELF32_R_INFO(10 + i, abs32), 0x100});
    std::vector<elf_link_hash_entry *> hashes = {shared_only, also_regular, regular, undefined, nullptr};
    Elf_Internal_Shdr rel_hdr{};
    rel_hdr.sh_entsize = 12;
    rel_hdr.sh_size = 12 * relocs.size();
    // The count tells where the next record goes, so setting it back to 0 makes each round write
    // over the records of the last.
    osd->rel_count = 0;
    ASSERT_TRUE(elf_vxworks_emit_relocs(output, text, &rel_hdr, relocs.data(), hashes.data()));
    EXPECT_EQ(osd->rel_count, 5u);
    const bool rewritten = kind != 0;
    // The records as written (little-endian RELA: offset, info, addend).
    auto word = [&written](std::size_t at) {
      return std::uint32_t{written[at]} | std::uint32_t{written[at + 1]} << 8 | std::uint32_t{written[at + 2]} << 16 |
             std::uint32_t{written[at + 3]} << 24;
    };
    // In the first record the symbol index changes from 10 to 7, so the info word goes from 0xa02
    // to 0x702, and the type stays. The addend takes in the place of the variable: 0x100 + 4 +
    // 0x10 = 0x114.
    EXPECT_EQ(word(4), rewritten ? ELF32_R_INFO(7, abs32) : ELF32_R_INFO(10, abs32));
    EXPECT_EQ(word(8), rewritten ? 0x114u : 0x100u);
    // The entry is cleared once its relocation names a section, so that the symbol's index is not
    // put into the record later.
    EXPECT_EQ(hashes[0], rewritten ? nullptr : shared_only);
    for (std::uint32_t i = 1; i < 5; ++i) {
      EXPECT_EQ(word(12 * i), 4 * i) << i;
      EXPECT_EQ(word(12 * i + 4), ELF32_R_INFO(10 + i, abs32)) << i;
      EXPECT_EQ(word(12 * i + 8), 0x100u) << i;
    }
    EXPECT_EQ(hashes[1], also_regular);
    EXPECT_EQ(hashes[2], regular);
    EXPECT_EQ(hashes[3], undefined);
  }
  // The bytes belong to the vector, so the header must let go of them before the descriptor is
  // closed in TearDown.
  osd->rel_hdr.contents = nullptr;
}

TEST_F(VxWorksLink, FinalWriteLinksTheUnloadedRelocationsToTheSymbolTableAndThePlt) {
  struct row {
    const char *relocs;
    bool plt;
    std::string links;
  };
  // The first number is sh_link, the symbol table's index 9, and the second sh_info, the index 5
  // of .plt. Either relocation name is accepted. Without a .plt sh_info stays 0, and without a
  // relocation section the call must still go through.
  const std::vector<row> rows = {
      {".rela.plt.unloaded", true, "9 5"},
      {".rel.plt.unloaded", true, "9 5"},
      {".rela.plt.unloaded", false, "9 0"},
      {nullptr, true, "none"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.relocs == nullptr ? "none" : r.relocs);
    // Each round takes a new descriptor, so that no section of an earlier row is found.
    obx *abx = open(obx_elf32_littlearm_vxworks_vec);
    elf_tdata(abx)->symtab_section = 9;
    asection *unloaded = r.relocs == nullptr ? nullptr : obx_make_section(abx, r.relocs);
    if (r.plt)
      elf_section_data(obx_make_section(abx, ".plt"))->this_idx = 5;
    elf_vxworks_final_write_processing(abx, TRUE);
    EXPECT_EQ(unloaded == nullptr ? "none"
                                  : std::to_string(elf_section_data(unloaded)->this_hdr.sh_link) + " " +
                                        std::to_string(elf_section_data(unloaded)->this_hdr.sh_info),
              r.links);
  }
}

TEST_F(VxWorksLink, TheThreadLocalTagsTakeTheirSectionsAddressSizeAndAlignment) {
  struct row {
    bool data;
    std::vector<std::string> filled;
  };
  const std::vector<row> rows = {
      {true,
       {"0x60000010 0x1000", "0x60000011 0x20", "0x60000015 0x8", "0x60000012 0x2000", "0x60000013 0xc",
        "0x1 unknown"}},
      // Only .tls_vars: the data tags are not made, so nothing fills them.
      {false,
       {"0x60000010 0x0", "0x60000011 0x0", "0x60000015 0x0", "0x60000012 0x2000", "0x60000013 0xc",
        "0x1 unknown"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.data ? "both sections" : "only .tls_vars");
    obx *abx = open(obx_elf32_littlearm_vxworks_vec);
    if (r.data) {
      asection *data = obx_make_section(abx, ".tls_data");
      data->vma = 0x1000;
      data->size = 0x20;
      // The alignment is kept as a power of two while the tag holds it in bytes: 1 << 3 = 8.
      data->alignment_power = 3;
    }
    asection *vars = obx_make_section(abx, ".tls_vars");
    vars->vma = 0x2000;
    vars->size = 0xc;
    std::vector<std::string> filled;
    for (const obx_vma tag : {DT_VX_WRS_TLS_DATA_START, DT_VX_WRS_TLS_DATA_SIZE, DT_VX_WRS_TLS_DATA_ALIGN,
                              DT_VX_WRS_TLS_VARS_START, DT_VX_WRS_TLS_VARS_SIZE, obx_vma{DT_NEEDED}}) {
      // The value starts at 0, so a tag that is known but has no section to describe shows as 0x0.
      // That differs from "unknown", which is written when the call returns false, as for
      // DT_NEEDED.
      Elf_Internal_Dyn dyn{tag, {0}};
      filled.push_back(hex(tag) + " " +
                       (elf_vxworks_finish_dynamic_entry(abx, &dyn) ? hex(dyn.d_un.d_val) : "unknown"));
    }
    EXPECT_EQ(filled, r.filled);
  }
}

TEST_F(VxWorksLink, TheThreadLocalTagsAreAddedForTheSectionsTheOutputHas) {
  struct row {
    std::vector<const char *> sections;
    std::vector<obx_vma> tags;
  };
  // The tags must come in this order, data before variables. A .tdata section alone brings none,
  // as it is not one of the two section names looked for.
  const std::vector<row> rows = {
      {{".tdata"}, {}},
      {{".tls_vars"}, {DT_VX_WRS_TLS_VARS_START, DT_VX_WRS_TLS_VARS_SIZE}},
      {{".tls_data", ".tls_vars"},
       {DT_VX_WRS_TLS_DATA_START, DT_VX_WRS_TLS_DATA_SIZE, DT_VX_WRS_TLS_DATA_ALIGN, DT_VX_WRS_TLS_VARS_START,
        DT_VX_WRS_TLS_VARS_SIZE}},
  };
  for (const row &r : rows) {
    // The last section names the row in messages, so no row may have an empty list.
    SCOPED_TRACE(r.sections.back());
    make_table(obx_elf32_littlearm_vxworks_vec);
    info.executable = 1;
    obx *dynobj = open(obx_elf32_littlearm_vxworks_vec);
    ASSERT_TRUE(_obx_elf_link_create_dynamic_sections(dynobj, &info));
    // The sections go into the output while .dynamic is in dynobj: the tags are chosen by what the
    // output has and added to the other descriptor's section.
    for (const char *name : r.sections)
      obx_make_section(output, name);
    EXPECT_TRUE(elf_vxworks_add_dynamic_entries(output, &info));
    asection *dynamic = obx_get_section_by_name(dynobj, ".dynamic");
    std::vector<obx_vma> tags;
    // A 32-bit dynamic entry takes 8 bytes. Without tags the size is 0 and the loop does not run.
    // The values are still 0 here, as elf_vxworks_finish_dynamic_entry fills them later.
    for (obx_size_type at = 0; at + 8 <= dynamic->size; at += 8) {
      Elf_Internal_Dyn dyn{};
      get_elf_backend_data(dynobj)->s->swap_dyn_in(dynobj, dynamic->contents + at, &dyn);
      tags.push_back(dyn.d_tag);
      EXPECT_EQ(dyn.d_un.d_val, 0u);
    }
    EXPECT_EQ(tags, r.tags);
    // The contents are heap memory that grows as tags are added, so the test frees them and clears
    // the pointer. With no tags added the pointer may be null, which free accepts.
    std::free(dynamic->contents);
    dynamic->contents = nullptr;
    _obx_generic_link_hash_table_free(info.hash);
    info.hash = nullptr;
  }
}

}  // namespace
