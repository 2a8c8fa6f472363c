// The ELF link symbol table: fresh tables and entries per back end, folding
// an alias into its target, hiding a symbol, and the sections and symbols
// made for dynamic linking.
#include <gtest/gtest.h>

#include "elflink.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// Compares the name held in each of the eight records, and gives null when none matches. A new
// target needs its record in this list before open() can take it by name.
const obx_target *vector(const std::string &name) {
  for (const obx_target *t : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec, &obx_elf32_littlearm_vxworks_vec,
                              &obx_elf32_bigarm_vxworks_vec, &obx_elf32_littlearm_symbian_vec,
                              &obx_elf32_bigarm_symbian_vec, &obx_elf32_little_generic_vec, &obx_elf32_big_generic_vec})
    if (name == t->name)
      return t;
  return nullptr;
}

// Holds one link at a time: info carries the options and the symbol table, output is the
// descriptor the table was made for, and opened collects what open() hands out. A test that runs
// through several targets must free info.hash itself before the next make_table, which overwrites
// the pointer.
class ElfLinkTable : public testing::Test {
protected:
  // The table goes first and the descriptors after it, since the table refers to descriptors and
  // their sections. A test that has freed its table sets info.hash to null, which keeps it from
  // being freed a second time here.
  void TearDown() override {
    // The table's free takes its dynamic string table with it (the
    // sanitizer build's leak check holds it to that).
    if (info.hash != nullptr)
      _obx_generic_link_hash_table_free(info.hash);
    for (obx *abx : opened)
      obx_close_all_done(abx);
  }

  // The VxWorks and Symbian vectors stand in no list: they are taken by
  // their records.
  obx *open(const char *target) {
    // The descriptor is opened under one fixed target name and given the wanted record afterwards.
    // The record has to be in place before obx_set_format, so that the format is set up for the
    // back end under test and not for the one named here.
    obx *abx = obx_openw("/dev/null", "elf32-littlearm");
    EXPECT_NE(abx, nullptr);
    if (abx == nullptr)
      return nullptr;
    // Recorded before the format is set, so TearDown closes the descriptor even if that step
    // fails.
    opened.push_back(abx);
    abx->xvec = vector(target);
    EXPECT_TRUE(obx_set_format(abx, obx_object));
    return abx;
  }

  // A table made by the vector's own slot for a link of that vector.
  void make_table(const char *target) {
    output = open(target);
    ASSERT_NE(output, nullptr);
    // Wipes the options of an earlier target and the old hash pointer with them, so an earlier
    // table must already be freed when this runs.
    std::memset(&info, 0, sizeof info);
    info.output_obx = output;
    info.hash = obx_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
  }

  // With create false an absent name is not added, which lets a test ask whether the linker itself
  // made a symbol; where() prints a null result as "none".
  elf_link_hash_entry *entry(const char *name, bool create = true) {
    return elf_link_hash_lookup(elf_hash_table(&info), name, create, TRUE, FALSE);
  }

  elf_link_hash_table *htab() { return elf_hash_table(&info); }

  obx_link_info info{};
  obx *output = nullptr;
  std::vector<obx *> opened;
};

TEST_F(ElfLinkTable, TheArmVectorsMakeAnElfTableWhoseCountsDependOnRefcounting) {
  struct row {
    const char *target;
    obx_signed_vma initial_count;
  };
  // Only the generic back end does not count references.
  const row rows[] = {{"elf32-littlearm", 0}, {"elf32-bigarm", 0}, {"elf32-littlearm-vxworks", 0},
                      {"elf32-bigarm-symbian", 0}};
  // Each target gets its own table, checked first as a whole and then through one new entry, so
  // the starting values in the table can be compared with those an entry receives.
  for (const row &r : rows) {
    SCOPED_TRACE(r.target);
    make_table(r.target);
    ASSERT_TRUE(is_elf_hash_table(info.hash));
    // Index 0 of an ELF dynamic symbol table is the reserved null symbol, so the count starts at 1
    // before any symbol is entered.
    EXPECT_EQ(htab()->dynsymcount, 1u);
    EXPECT_EQ(htab()->dynstr, nullptr);
    EXPECT_EQ(htab()->dynobj, nullptr);
    EXPECT_FALSE(htab()->dynamic_sections_created);
    EXPECT_EQ(htab()->init_got_refcount.refcount, r.initial_count);
    // All ones stands for "no PLT entry"; hiding a symbol stores the same value in its plt.offset.
    EXPECT_EQ(htab()->init_plt_offset.offset, 0xffffffffu);
    elf_link_hash_entry *h = entry("x");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->root.type, obx_link_hash_new);
    EXPECT_EQ(h->indx, -1);
    EXPECT_EQ(h->dynindx, -1);
    EXPECT_EQ(h->got.refcount, r.initial_count);
    EXPECT_EQ(h->plt.refcount, r.initial_count);
    // Unlike the other flags a new entry has non_elf set, which is why the weak alias test clears
    // it on its target before copying.
    EXPECT_EQ(h->non_elf, 1u);
    EXPECT_EQ(h->def_regular + h->ref_regular + h->forced_local + h->dynamic, 0u);
    EXPECT_EQ(h->size, 0u);
    EXPECT_EQ(h->vtable, nullptr);
    // Freed here because the next make_table would lose the pointer, then set to null so that
    // TearDown does not free the last table again.
    _obx_generic_link_hash_table_free(info.hash);
    info.hash = nullptr;
  }
}

TEST_F(ElfLinkTable, ABackEndThatDoesNotCountStartsEntriesAtMinusOne) {
  obx *generic = open("elf32-little");
  ASSERT_NE(generic, nullptr);
  // Read as the ELF table to reach its starting counts; info.hash then takes the root member,
  // through which entry() and TearDown find the table.
  auto *table = reinterpret_cast<elf_link_hash_table *>(_obx_elf_link_hash_table_create(generic));
  ASSERT_NE(table, nullptr);
  info.hash = &table->root;
  EXPECT_EQ(table->init_got_refcount.refcount, -1);
  EXPECT_EQ(table->init_plt_refcount.refcount, -1);
  // The entry starts from the table's own initial count, -1 here against 0 for the ARM vectors.
  EXPECT_EQ(entry("y")->got.refcount, -1);
}

// Every flag the giver can carry, set.
void set_all_flags(elf_link_hash_entry *h) {
  h->ref_regular = h->def_regular = h->ref_dynamic = h->def_dynamic = h->ref_regular_nonweak = 1;
  h->dynamic_adjusted = h->needs_copy = h->needs_plt = h->non_elf = h->hidden = h->forced_local = 1;
  h->dynamic = h->mark = h->non_got_ref = h->dynamic_def = h->dynamic_weak = h->pointer_equality_needed = 1;
}

// ind keeps the type of a new entry instead of obx_link_hash_indirect, and that decides the
// outcome: six reference bits pass to dir, while the GOT count of 5 and the dynamic index of 7
// stay with ind.
TEST_F(ElfLinkTable, AWeakAliasPassesOnlyItsReferenceBits) {
  make_table("elf32-littlearm");
  elf_link_hash_entry *dir = entry("dir");
  elf_link_hash_entry *ind = entry("ind");
  // A new entry has this bit set already; cleared, it would show up in the sum below if the copy
  // passed it on.
  dir->non_elf = 0;
  set_all_flags(ind);
  ind->got.refcount = 5;
  ind->dynindx = 7;
  _obx_elf_link_hash_copy_indirect(&info, dir, ind);
  EXPECT_EQ(dir->ref_regular, 1u);
  EXPECT_EQ(dir->ref_dynamic, 1u);
  EXPECT_EQ(dir->ref_regular_nonweak, 1u);
  EXPECT_EQ(dir->non_got_ref, 1u);
  EXPECT_EQ(dir->needs_plt, 1u);
  EXPECT_EQ(dir->pointer_equality_needed, 1u);
  // The flags are single bits, so a sum of 0 proves that none of these eleven was passed. With the
  // six checked above they make up the 17 that set_all_flags sets.
  EXPECT_EQ(dir->def_regular + dir->def_dynamic + dir->dynamic_adjusted + dir->needs_copy + dir->non_elf +
                dir->hidden + dir->forced_local + dir->dynamic + dir->mark + dir->dynamic_def + dir->dynamic_weak,
            0u);
  EXPECT_EQ(dir->got.refcount, 0);
  EXPECT_EQ(ind->got.refcount, 5);
  EXPECT_EQ(dir->dynindx, -1);
  EXPECT_EQ(ind->dynindx, 7);
}

TEST_F(ElfLinkTable, AnIndirectSymbolHandsOverItsCountsAndDynamicSlot) {
  // The generic back end is used because its counts start at -1, which keeps "never counted" apart
  // from a count of 0.
  obx *generic = open("elf32-little");
  ASSERT_NE(generic, nullptr);
  info.hash = _obx_elf_link_hash_table_create(generic);
  ASSERT_NE(info.hash, nullptr);
  // The dynamic string table must exist before the names are added, and the copy releases one of
  // them in it.
  ASSERT_TRUE(_obx_elf_link_create_dynstrtab(generic, &info));
  elf_link_hash_entry *dir = entry("dir");
  elf_link_hash_entry *ind = entry("ind");
  ind->root.type = obx_link_hash_indirect;
  // dir still has its starting count of -1 and ends at 3, not 2, so a negative count is taken as 0
  // before the giver's count is added. ind then falls back to -1.
  ind->got.refcount = 3;
  ind->plt.refcount = -1;  // a fresh count: nothing moves
  dir->plt.refcount = 2;
  // Each name goes in with one reference, so the counts at the end show whose name was released.
  const obx_size_type dir_name = _obx_elf_strtab_add(htab()->dynstr, "dir", FALSE);
  const obx_size_type ind_name = _obx_elf_strtab_add(htab()->dynstr, "ind", FALSE);
  dir->dynindx = 4;
  dir->dynstr_index = static_cast<std::uint32_t>(dir_name);
  ind->dynindx = 9;
  ind->dynstr_index = static_cast<std::uint32_t>(ind_name);

  _obx_elf_link_hash_copy_indirect(&info, dir, ind);
  EXPECT_EQ(dir->got.refcount, 3);
  EXPECT_EQ(ind->got.refcount, -1);
  EXPECT_EQ(dir->plt.refcount, 2);
  // dir gives up index 4 for ind's 9 and takes the name offset along with it. Its own name drops
  // to no references, while ind's keeps the one it had, now held by dir, and ind is left with -1
  // and 0 so that two entries never claim one slot.
  EXPECT_EQ(dir->dynindx, 9);
  EXPECT_EQ(dir->dynstr_index, ind_name);
  EXPECT_EQ(ind->dynindx, -1);
  EXPECT_EQ(ind->dynstr_index, 0u);
  EXPECT_EQ(htab()->dynstr->array[dir_name]->refcount, 0u);
  EXPECT_EQ(htab()->dynstr->array[ind_name]->refcount, 1u);
}

TEST_F(ElfLinkTable, HidingDropsThePltAndOnlyAForcedLocalLosesItsDynamicSlot) {
  make_table("elf32-littlearm");
  ASSERT_TRUE(_obx_elf_link_create_dynstrtab(output, &info));
  const obx_size_type name = _obx_elf_strtab_add(htab()->dynstr, "h", FALSE);
  elf_link_hash_entry *h = entry("h");
  h->dynindx = 3;
  h->dynstr_index = static_cast<std::uint32_t>(name);
  h->needs_plt = 1;
  // Set as a count here but read as an offset after the first call, since hiding leaves the
  // all-ones offset in plt.
  h->plt.refcount = 4;

  // Without forcing, the PLT need goes but the symbol keeps index 3 and its name in the dynamic
  // string table.
  _obx_elf_link_hash_hide_symbol(&info, h, FALSE);
  EXPECT_EQ(h->plt.offset, 0xffffffffu);
  EXPECT_EQ(h->needs_plt, 0u);
  EXPECT_EQ(h->dynindx, 3);
  EXPECT_EQ(h->forced_local, 0u);

  // The second call works on the same entry and shows what forcing adds: the index returns to -1,
  // and the one reference taken when the name was added is released.
  _obx_elf_link_hash_hide_symbol(&info, h, TRUE);
  EXPECT_EQ(h->forced_local, 1u);
  EXPECT_EQ(h->dynindx, -1);
  EXPECT_EQ(htab()->dynstr->array[name]->refcount, 0u);
}

// ---------------------------------------------------------------- linker-made dynamic sections

std::string hex(obx_vma v) {
  // The alternate form prints zero as plain "0" without a prefix, which is why empty sections read
  // "0" and not "0x0" in the expected lines. A 32-bit value needs at most 11 characters with its
  // prefix and terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(v));
  return text;
}

// Every section of the descriptor: name, flags, alignment power and size
// (entry size of the two hash sections too).
std::vector<std::string> sections_of(obx *abx) {
  // The lines follow the descriptor's own section list, so comparing them checks the order of the
  // sections as well as their properties.
  std::vector<std::string> lines;
  for (asection *s = abx->sections; s != nullptr; s = s->next) {
    std::string line = std::string(s->name) + " " + hex(s->flags) + " " + std::to_string(s->alignment_power) + " " +
                       hex(s->size);
    if (std::strstr(s->name, "hash") != nullptr)
      line += " entsize " + std::to_string(elf_section_data(s)->this_hdr.sh_entsize);
    lines.push_back(line);
  }
  return lines;
}

// Apart from null, the entry must be a defined symbol, because u.def is read whatever the type
// says. The type prints as its number, 3 for the defined symbols expected below.
std::string where(elf_link_hash_entry *h) {
  if (h == nullptr)
    return "none";
  return std::string(h->root.root.string) + " " + std::to_string(h->root.type) + " " +
         h->root.u.def.section->name + "+" + hex(h->root.u.def.value) + " type " + std::to_string(h->type) +
         " other " + std::to_string(h->other) + " def_regular " + std::to_string(h->def_regular) + " forced_local " +
         std::to_string(h->forced_local) + " dynindx " + std::to_string(h->dynindx);
}

// One target with its link options and the expected result: the lines of sections_of() in order,
// and what where() prints for the table's hgot and hplt.
struct dynamic_case {
  const char *target;
  bool shared;
  bool emit_hash;
  bool emit_zyx_hash;
  std::vector<std::string> sections;
  const char *got_symbol;
  const char *plt_symbol;
};

// The flags can be read from the base value: 0x10410b is 0x104103 with read-only added, and
// 0x10411b has code as well. Symbian's 0x104100 and 0x104108 lack the two low bits, allocate and
// load, but its .plt keeps them. Only .got.plt has a size at this stage, the 0xc bytes of the GOT
// header.
TEST_F(ElfLinkTable, DynamicSectionsAreMadeOnceWithTheirFlagsAlignmentsAndLinkageSymbols) {
  // 0x104103: allocate, load, contents, in memory, linker-made; 0x8 read-only; 0x10 code.
  // The plain ARM record makes its GOT and ".rel.got" first, then the PLT.
  const std::vector<dynamic_case> cases = {
      {"elf32-littlearm", false, true, true,
       {".interp 0x10410b 0 0", ".zyx.version_d 0x10410b 2 0", ".zyx.version 0x10410b 1 0",
        ".zyx.version_r 0x10410b 2 0", ".dynsym 0x10410b 2 0", ".dynstr 0x10410b 0 0", ".dynamic 0x104103 2 0",
        ".hash 0x10410b 2 0 entsize 4", ".zyx.hash 0x10410b 2 0 entsize 4", ".got 0x104103 2 0",
        ".got.plt 0x104103 2 0xc", ".rel.got 0x10410b 2 0", ".plt 0x10411b 2 0", ".rel.plt 0x10410b 2 0",
        ".dynbss 0x100001 0 0", ".rel.bss 0x10410b 2 0"},
       "_GLOBAL_OFFSET_TABLE_ 3 .got.plt+0 type 1 other 2 def_regular 1 forced_local 1 dynindx -1",
       "none"},
      {"elf32-bigarm", true, false, false,
       {".zyx.version_d 0x10410b 2 0", ".zyx.version 0x10410b 1 0", ".zyx.version_r 0x10410b 2 0",
        ".dynsym 0x10410b 2 0", ".dynstr 0x10410b 0 0", ".dynamic 0x104103 2 0", ".got 0x104103 2 0",
        ".got.plt 0x104103 2 0xc", ".rel.got 0x10410b 2 0", ".plt 0x10411b 2 0", ".rel.plt 0x10410b 2 0",
        ".dynbss 0x100001 0 0"},
       "_GLOBAL_OFFSET_TABLE_ 3 .got.plt+0 type 1 other 2 def_regular 1 forced_local 1 dynindx -1",
       "none"},
      {"elf32-littlearm-vxworks", false, false, true,
       {".interp 0x10410b 0 0", ".zyx.version_d 0x10410b 2 0", ".zyx.version 0x10410b 1 0",
        ".zyx.version_r 0x10410b 2 0", ".dynsym 0x10410b 2 0", ".dynstr 0x10410b 0 0", ".dynamic 0x104103 2 0",
        ".zyx.hash 0x10410b 2 0 entsize 4", ".got 0x104103 2 0", ".got.plt 0x104103 2 0xc",
        ".rela.got 0x10410b 2 0", ".plt 0x10411b 2 0", ".rela.plt 0x10410b 2 0", ".dynbss 0x100001 0 0",
        ".rela.bss 0x10410b 2 0", ".rela.plt.unloaded 0x104108 2 0"},
       // The VxWorks back end keeps the GOT symbol dynamic and the PLT symbol a function.
       "_GLOBAL_OFFSET_TABLE_ 3 .got.plt+0 type 1 other 0 def_regular 1 forced_local 0 dynindx 1",
       "_PROCEDURE_LINKAGE_TABLE_ 3 .plt+0 type 2 other 2 def_regular 1 forced_local 1 dynindx -1"},
      // Symbian: neither allocated nor loaded, no GOT header and no .got.plt.
      {"elf32-bigarm-symbian", true, true, false,
       {".zyx.version_d 0x104108 2 0", ".zyx.version 0x104108 1 0", ".zyx.version_r 0x104108 2 0",
        ".dynsym 0x104108 2 0", ".dynstr 0x104108 0 0", ".dynamic 0x104100 2 0", ".hash 0x104108 2 0 entsize 4",
        ".plt 0x10411b 2 0", ".rel.plt 0x104108 2 0", ".got 0x104100 2 0", ".dynbss 0x100001 0 0"},
       "_GLOBAL_OFFSET_TABLE_ 3 .got+0 type 1 other 2 def_regular 1 forced_local 1 dynindx -1",
       "none"},
  };
  for (const dynamic_case &c : cases) {
    SCOPED_TRACE(c.target);
    make_table(c.target);
    // The two options are kept opposite. The cases that are not shared are those expecting .interp
    // and a .rel.bss or .rela.bss section.
    info.shared = c.shared;
    info.executable = !c.shared;
    info.emit_hash = c.emit_hash;
    info.emit_zyx_hash = c.emit_zyx_hash;
    obx *input = open(c.target);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(_obx_elf_link_create_dynamic_sections(input, &info));
    // The repeated call gets another descriptor and must succeed without making anything anew:
    // dynobj stays the first input, and that input's section list holds each section once.
    ASSERT_TRUE(_obx_elf_link_create_dynamic_sections(open(c.target), &info));
    EXPECT_TRUE(htab()->dynamic_sections_created);
    EXPECT_EQ(htab()->dynobj, input);
    EXPECT_NE(htab()->dynstr, nullptr);
    EXPECT_EQ(sections_of(input), c.sections);
    EXPECT_EQ(where(htab()->hgot), c.got_symbol);
    EXPECT_EQ(where(htab()->hplt), c.plt_symbol);
    // Looked up without creating, so the symbol is found only if the call above made it.
    EXPECT_EQ(where(entry("_DYNAMIC", false)),
              "_DYNAMIC 3 .dynamic+0 type 1 other 2 def_regular 1 forced_local 1 dynindx -1");
    // Releases this target's table before make_table wipes info for the next one.
    _obx_generic_link_hash_table_free(info.hash);
    info.hash = nullptr;
  }
}

TEST_F(ElfLinkTable, TheLinkersDynamicSymbolReplacesAnEarlierDefinition) {
  make_table("elf32-littlearm");
  obx *input = open("elf32-littlearm");
  asection *data = obx_make_section(input, ".data");
  ASSERT_NE(data, nullptr);
  obx_link_hash_entry *bh = nullptr;
  // An input defines the name first, in .data at 0x40. The definition made for the dynamic section
  // must take over both section and value, giving .dynamic+0.
  ASSERT_TRUE(_obx_generic_link_add_one_symbol(&info, input, "_DYNAMIC", OBX_SYM_GLOBAL, data, 0x40, nullptr, FALSE,
                                               FALSE, &bh));
  reinterpret_cast<elf_link_hash_entry *>(bh)->other = 0x10;  // bits beside the visibility stay
  ASSERT_TRUE(_obx_elf_link_create_dynamic_sections(input, &info));
  // The expected 18 is 0x12: the 0x10 set above, kept, plus the hidden visibility 2.
  EXPECT_EQ(where(entry("_DYNAMIC", false)),
            "_DYNAMIC 3 .dynamic+0 type 1 other 18 def_regular 1 forced_local 1 dynindx -1");
}

TEST_F(ElfLinkTable, OnlyAnElfTableGetsDynamicSections) {
  obx *input = open("elf32-littlearm");
  ASSERT_NE(input, nullptr);
  info.hash = _obx_generic_link_hash_table_create(input);
  ASSERT_NE(info.hash, nullptr);
  // The table made by the generic function is not an ELF one, so the call has to fail before it
  // makes a first section; the empty section list shows that nothing was left half done.
  EXPECT_FALSE(_obx_elf_link_create_dynamic_sections(input, &info));
  EXPECT_EQ(input->sections, nullptr);
}

}  // namespace
