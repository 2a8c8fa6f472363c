// Dynamic symbols of an ELF link by direct calls on fresh tables: dynamic
// lists, script assignments, local dynamic symbols of a clang-19 object,
// numbering, section symbols and index sections, flag fix-up, adjustment
// and copies, the two predicates, the thread-local segment, .dynamic
// entries and DT_NEEDED, output relocations and compatible targets.
#include <gtest/gtest.h>

#include "elf-syms.h"
#include "elflink.h"

#include <libkest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace obxlib;

namespace {

// ARM_PROGRAM_DIR is a macro set by the build. The trailing slash lets a test append a byte-order
// directory, so strong.o is read from "le/" or "be/" below this path.
const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink/";

// Finds one of the eight ELF target vectors by its name field. An unlisted name gives nullptr,
// which callers here don't check, so a new target has to be added to this list before a test can
// name it.
const obx_target *vector(const std::string &name) {
  for (const obx_target *t : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec, &obx_elf32_littlearm_vxworks_vec,
                              &obx_elf32_bigarm_vxworks_vec, &obx_elf32_littlearm_symbian_vec,
                              &obx_elf32_bigarm_symbian_vec, &obx_elf32_little_generic_vec, &obx_elf32_big_generic_vec})
    if (name == t->name)
      return t;
  return nullptr;
}

// Holds one link for each test: a zeroed obx_link_info, the output and its hash table, plus what
// must be released afterwards. Tests fill in flags and hash entries by hand and then call one link
// function directly, so no earlier link phase has run unless the test calls it.
class ElfDynamicSymbols : public testing::Test {
protected:
  // The order matters. heap_contents points at sections that belong to an open obx, so their
  // buffers are freed first, then the table, and the obx files are closed last.
  void TearDown() override {
    for (asection *s : heap_contents)
      std::free(s->contents);
    // Tests that loop over byte orders free their table themselves and set info.hash to nullptr.
    // This check keeps that table from being freed twice.
    if (info.hash != nullptr)
      _obx_generic_link_hash_table_free(info.hash);
    for (obx *abx : opened)
      obx_close_all_done(abx);
  }

  // Opens /dev/null for writing under a fixed target name, then swaps in the wanted vector. That
  // way a vector built inside a test, such as placing_vec, works although it can't be looked up by
  // name. The swap comes before obx_set_format so that the format is set up under the target being
  // tested. A failed open is recorded and gives nullptr.
  obx *open(const obx_target *target) {
    obx *abx = obx_openw("/dev/null", "elf32-littlearm");
    EXPECT_NE(abx, nullptr);
    if (abx == nullptr)
      return nullptr;
    opened.push_back(abx);
    abx->xvec = target;
    EXPECT_TRUE(obx_set_format(abx, obx_object));
    return abx;
  }
  obx *open(const char *target) { return open(vector(target)); }

  // The ASSERT lines leave only this helper, not the test that called it. After a failure the test
  // goes on, possibly with info.hash still null.
  void make_table(const obx_target *target) {
    output = open(target);
    ASSERT_NE(output, nullptr);
    info.output_obx = output;
    info.hash = obx_link_hash_table_create(output);
    ASSERT_NE(info.hash, nullptr);
  }
  void make_table(const char *target = "elf32-littlearm") { make_table(vector(target)); }

  // Looks a name up in the table, creating it unless create is false. Tests that check for absence
  // must pass false, or the lookup itself would add the name. The TRUE asks for the name to be
  // copied, which matters because some callers pass the c_str() of a temporary string. The final
  // FALSE returns an indirect or warning entry itself, not its target.
  elf_link_hash_entry *entry(const char *name, bool create = true) {
    return elf_link_hash_lookup(elf_hash_table(&info), name, create, TRUE, FALSE);
  }

  // Clears non_elf, so the entry counts as seen in an ELF file, and sets where it is defined. It
  // sets neither def_regular nor def_dynamic. A test adds those to say whether an object or a
  // shared library made the definition.
  elf_link_hash_entry *defined(const char *name, asection *section, obx_vma value = 0) {
    elf_link_hash_entry *h = entry(name);
    h->non_elf = 0;
    h->root.type = obx_link_hash_defined;
    h->root.u.def.section = section;
    h->root.u.def.value = value;
    return h;
  }

  // power is the exponent of the alignment, so 3 means 8 bytes. A failed creation is recorded and
  // nullptr returned.
  asection *section(obx *abx, const char *name, flagword flags, unsigned int power = 0) {
    asection *s = obx_make_section_with_flags(abx, name, flags);
    EXPECT_NE(s, nullptr);
    if (s != nullptr)
      s->alignment_power = power;
    return s;
  }

  // The contents of .dynamic grow on the heap; the test frees them.
  asection *dynamic_section() {
    // Stores the section and not its buffer, so entries added later may move the contents and
    // TearDown still frees the current pointer. The search keeps a second call from listing the
    // section twice, which would free the buffer twice.
    asection *s = obx_get_section_by_name(htab()->dynobj, ".dynamic");
    if (s != nullptr && std::find(heap_contents.begin(), heap_contents.end(), s) == heap_contents.end())
      heap_contents.push_back(s);
    return s;
  }

  elf_link_hash_table *htab() { return elf_hash_table(&info); }

  // Value-initialised, so shared, executable, pie, symbolic and the other flags are off until a
  // test turns them on.
  obx_link_info info{};
  obx *output = nullptr;
  // Files to close in TearDown. open() adds its own; a test that calls obx_openr must push the
  // result itself.
  std::vector<obx *> opened;
  std::vector<asection *> heap_contents;
};

// ---------------------------------------------------------------- dynamic lists

obx_elf_version_expr *match_patterns(obx_elf_version_expr_head *head, obx_elf_version_expr *prev, const char *name) {
  // Follows the matcher's calling protocol: a null prev starts at the head of the list, otherwise
  // the search resumes after prev, so repeated calls walk through further matches. It compares by
  // pattern alone, and a pattern without wildcards such as "keep" matches just that name.
  for (obx_elf_version_expr *e = prev != nullptr ? prev->next : head->list; e != nullptr; e = e->next)
    if (kest::fnmatch(e->pattern, name, 0) == 0)
      return e;
  return nullptr;
}

// Two independent ways lead to the dynamic mark: a name match on an entry that is still new, or
// dynamic_data together with an object type. A relocatable link marks nothing.
TEST_F(ElfDynamicSymbols, ADynamicListMarksNewEntriesItsMatchFindsAndDynamicDataMarksObjects) {
  make_table();
  obx_elf_version_expr keep{nullptr, "keep", "keep", 0, 0, 0};
  // The list runs from exported to keep, so matching "keep" needs the matcher to go past the first
  // pattern.
  obx_elf_version_expr exported{&keep, "exp*", nullptr, 0, 0, 0};
  obx_elf_dynamic_list list{{&exported}, match_patterns};
  info.dynamic_list = &list;
  info.dynamic = 1;

  Elf_Internal_Sym object_sym{};
  object_sym.st_info = static_cast<unsigned char>(ELF_ST_INFO(STB_GLOBAL, STT_OBJECT));
  Elf_Internal_Sym function_sym{};
  function_sym.st_info = static_cast<unsigned char>(ELF_ST_INFO(STB_GLOBAL, STT_FUNC));
  // defined chooses between an entry with a definition and one still new. entry_type is the type
  // stored in the hash entry, and sym is the symbol passed along, which may be null.
  struct row {
    const char *name;
    bool defined;
    bool relocatable;
    bool dynamic_data;
    unsigned char entry_type;
    Elf_Internal_Sym *sym;
    unsigned int dynamic;
  };
  // "export_me" fits "exp*". So does "exp_defined", but it already has a definition and stays
  // unmarked. For data, STT_OBJECT in either the entry or the symbol is enough: "data_by_symbol"
  // has it in the symbol only, "data_by_entry" in the entry with no symbol at all.
  const row rows[] = {
      {"export_me", false, false, false, STT_NOTYPE, nullptr, 1},
      {"keep", false, false, false, STT_NOTYPE, &function_sym, 1},
      {"other", false, false, false, STT_NOTYPE, nullptr, 0},
      // Only an entry still new is matched.
      {"exp_defined", true, false, false, STT_NOTYPE, nullptr, 0},
      {"exp_relocatable", false, true, false, STT_NOTYPE, nullptr, 0},
      {"data_by_symbol", true, false, true, STT_NOTYPE, &object_sym, 1},
      {"data_by_entry", true, false, true, STT_OBJECT, nullptr, 1},
      {"function", true, false, true, STT_FUNC, &function_sym, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // The rows share one table, so their names must differ, or a later row would start from an
    // entry that is already marked.
    elf_link_hash_entry *h = r.defined ? defined(r.name, obx_abs_section) : entry(r.name);
    h->type = r.entry_type;
    info.relocatable = r.relocatable;
    info.dynamic_data = r.dynamic_data;
    obx_elf_link_mark_dynamic_symbol(&info, h, r.sym);
    EXPECT_EQ(h->dynamic, r.dynamic);
  }
}

// ---------------------------------------------------------------- assignments

TEST_F(ElfDynamicSymbols, AnAssignmentDefinesReferencedNamesAndProvideCreatesNothing) {
  make_table();
  info.shared = 1;
  // A referenced name leaves the undefined list.
  elf_link_hash_entry *used = entry("used");
  used->root.type = obx_link_hash_undefined;
  // The type alone doesn't put the entry on the table's undefined list; this call links it in, so
  // that the assignment has something to remove.
  obx_link_add_undef(info.hash, &used->root);
  ASSERT_TRUE(obx_elf_record_link_assignment(output, &info, "used", FALSE, FALSE));
  EXPECT_EQ(used->root.type, obx_link_hash_new);
  // Head and tail must both be cleared. A tail still pointing at the removed entry would make the
  // next addition hang off an entry that is no longer on the list.
  EXPECT_EQ(info.hash->undefs, nullptr);
  EXPECT_EQ(info.hash->undefs_tail, nullptr);
  EXPECT_EQ(used->def_regular, 1u);
  // A shared output exports every assigned name.
  EXPECT_EQ(used->dynindx, 1);

  // TRUE is the provide argument. Nothing refers to "absent", so the call succeeds without
  // creating an entry.
  ASSERT_TRUE(obx_elf_record_link_assignment(output, &info, "absent", TRUE, FALSE));
  EXPECT_EQ(entry("absent", false), nullptr);

  ASSERT_TRUE(obx_elf_record_link_assignment(output, &info, "fresh", FALSE, FALSE));
  elf_link_hash_entry *fresh = entry("fresh", false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->non_elf, 0u);
  // Indices are handed out in order of recording: "used" took 1 and "fresh" takes 2.
  EXPECT_EQ(fresh->dynindx, 2);

  // Provided and hidden: made local, so no dynamic slot.
  entry("hidden");
  // The entry was created just before because provide acts on a name the table already knows. The
  // last argument asks for hidden visibility.
  ASSERT_TRUE(obx_elf_record_link_assignment(output, &info, "hidden", TRUE, TRUE));
  elf_link_hash_entry *hidden = entry("hidden", false);
  EXPECT_EQ(ELF_ST_VISIBILITY(hidden->other), STV_HIDDEN);
  EXPECT_EQ(hidden->forced_local, 1u);
  EXPECT_EQ(hidden->dynindx, -1);
  // The null symbol at index 0 plus "used" and "fresh". "hidden" added nothing.
  EXPECT_EQ(htab()->dynsymcount, 3u);
}

// In an executable, "plain" gets no slot, while the two names a library defines do. The rows also
// show how provide changes the entry itself: it becomes undefined again but keeps its version,
// whereas a plain assignment leaves it defined and drops the library's version.
TEST_F(ElfDynamicSymbols, AnExecutablesAssignmentGetsADynamicSlotOnlyWhenASharedLibraryKnowsTheName) {
  make_table();
  info.executable = 1;
  obx *library = open("elf32-littlearm");
  asection *data = section(library, ".data", OBX_SECT_ALLOCATE);
  ASSERT_TRUE(obx_elf_record_link_assignment(output, &info, "plain", FALSE, FALSE));
  EXPECT_EQ(entry("plain", false)->dynindx, -1);

  struct row {
    obx_boolean provide;
    obx_link_hash_type type;
    bool keeps_version;
  };
  // Only whether the pointer survives is tested, so a zeroed record is enough.
  Elf_Internal_Verdef verdef{};
  for (const row &r : {row{TRUE, obx_link_hash_undefined, true}, row{FALSE, obx_link_hash_defined, false}}) {
    SCOPED_TRACE(r.provide);
    const char *name = r.provide ? "lib_provided" : "lib_assigned";
    // The section belongs to library, which is how the undefined entry can afterwards name library
    // as the file it came from.
    elf_link_hash_entry *h = defined(name, data, 8);
    h->def_dynamic = 1;
    h->verinfo.verdef = &verdef;
    ASSERT_TRUE(obx_elf_record_link_assignment(output, &info, name, r.provide, FALSE));
    EXPECT_EQ(h->root.type, r.type);
    if (r.type == obx_link_hash_undefined) {
      EXPECT_EQ(h->root.u.undef.aobx, library);
    }
    EXPECT_EQ(h->verinfo.verdef != nullptr, r.keeps_version);
    EXPECT_EQ(h->def_regular, 1u);
    EXPECT_NE(h->dynindx, -1);
  }
}

// Starts with "f" as an indirect entry leading to "f@@V1" and ends with the link reversed. Both
// the type and the link of each entry are checked, because two entries pointing at each other
// would send a lookup round in a circle.
TEST_F(ElfDynamicSymbols, AnAssignmentToAVersionedLibrarySymbolTakesOverItsName) {
  make_table();
  info.shared = 1;
  obx *library = open("elf32-littlearm");
  elf_link_hash_entry *versioned = defined("f@@V1", section(library, ".text", OBX_SECT_ALLOCATE));
  versioned->def_dynamic = 1;
  versioned->ref_regular = 1;
  elf_link_hash_entry *name = entry("f");
  name->root.type = obx_link_hash_indirect;
  name->root.u.i.link = &versioned->root;
  ASSERT_TRUE(obx_elf_record_link_assignment(output, &info, "f", FALSE, FALSE));
  // The name is left undefined against the library even though def_regular is set below. The type
  // and the flag are separate state.
  EXPECT_EQ(name->root.type, obx_link_hash_undefined);
  EXPECT_EQ(name->root.u.undef.aobx, library);
  EXPECT_EQ(versioned->root.type, obx_link_hash_indirect);
  EXPECT_EQ(versioned->root.u.i.link, &name->root);
  // The versioned entry's state moved onto the name.
  EXPECT_EQ(name->ref_regular, 1u);
  EXPECT_EQ(name->def_regular, 1u);
}

// ---------------------------------------------------------------- local dynamic symbols

TEST_F(ElfDynamicSymbols, ALocalSymbolGetsOneDynamicSlotUnlessItsSectionIsDiscarded) {
  for (const char *order : {"le", "be"}) {
    SCOPED_TRACE(order);
    // Every pass builds its own table, so the end of the loop must free it before info.hash is
    // overwritten.
    make_table(std::string(order) == "le" ? "elf32-littlearm" : "elf32-bigarm");
    obx *input = obx_openr((fixtures + order + "/strong.o").c_str(), nullptr);
    ASSERT_NE(input, nullptr);
    opened.push_back(input);
    ASSERT_TRUE(obx_check_format(input, obx_object));
    // strong.o: 1 the file symbol (absolute), 3 $a in .text, 5 get (global), 7 entries.
    const obx_size_type count_before = htab()->dynsymcount;
    // Returns 1 both when a slot is made and when the symbol already has one. Asking twice for
    // index 3 therefore adds one slot, and indices 3, 5 and 1 add three in all.
    EXPECT_EQ(obx_elf_link_record_local_dynamic_symbol(&info, input, 3), 1);
    EXPECT_EQ(obx_elf_link_record_local_dynamic_symbol(&info, input, 3), 1);
    EXPECT_EQ(obx_elf_link_record_local_dynamic_symbol(&info, input, 5), 1);
    EXPECT_EQ(obx_elf_link_record_local_dynamic_symbol(&info, input, 1), 1);
    EXPECT_EQ(htab()->dynsymcount, count_before + 3);
    // Recording a local symbol doesn't choose a dynobj.
    EXPECT_EQ(htab()->dynobj, nullptr);
    ASSERT_NE(htab()->dynlocal, nullptr);
    // New records go to the front of the list. After 3, 5 and 1 the head is 1, so its successor is
    // the record for symbol 5.
    const elf_link_local_dynamic_entry &get = *htab()->dynlocal->next;
    EXPECT_EQ(get.input_indx, 5);
    // "get" is global in the object. The recorded copy is rebound to STB_LOCAL while its type
    // stays STT_FUNC.
    EXPECT_EQ(ELF_ST_BIND(get.isym.st_info), STB_LOCAL);
    EXPECT_EQ(ELF_ST_TYPE(get.isym.st_info), STT_FUNC);
    // Adding a string that is already in the table returns its existing index, so this compares
    // against the name the record was given.
    EXPECT_EQ(get.isym.st_name, _obx_elf_strtab_add(htab()->dynstr, "get", FALSE));
    // The record exists, but no number is assigned until _obx_elf_link_renumber_dynsyms runs, so
    // the lookup still gives -1.
    EXPECT_EQ(_obx_elf_link_lookup_local_dynindx(&info, input, 5), -1);

    // An input section whose output section is the absolute one counts as discarded. Symbol 2 then
    // gives 2, which is distinct from the 0 for failure that index 7, one past the last entry,
    // produces. Neither call changes the count.
    obx_get_section_by_name(input, ".text")->output_section = obx_abs_section;
    EXPECT_EQ(obx_elf_link_record_local_dynamic_symbol(&info, input, 2), 2);
    EXPECT_EQ(obx_elf_link_record_local_dynamic_symbol(&info, input, 7), 0);
    EXPECT_EQ(htab()->dynsymcount, count_before + 3);

    // Starts at a value the numbering can't produce here, to show that the count is written even
    // when it is 0.
    unsigned long section_syms = 99;
    // The null symbol and the three local records make 4.
    EXPECT_EQ(_obx_elf_link_renumber_dynsyms(output, &info, &section_syms), 4u);
    EXPECT_EQ(section_syms, 0u);
    // The newest entry comes first.
    EXPECT_EQ(_obx_elf_link_lookup_local_dynindx(&info, input, 1), 1);
    EXPECT_EQ(_obx_elf_link_lookup_local_dynindx(&info, input, 5), 2);
    EXPECT_EQ(_obx_elf_link_lookup_local_dynindx(&info, input, 3), 3);
    EXPECT_EQ(_obx_elf_link_lookup_local_dynindx(&info, input, 2), -1);
    // Frees this pass's table and clears the pointer, so that TearDown doesn't free the last one
    // again.
    _obx_generic_link_hash_table_free(info.hash);
    info.hash = nullptr;
  }
}

// ---------------------------------------------------------------- numbering

TEST_F(ElfDynamicSymbols, NumberingPutsSectionsThenForcedLocalsThenLocalsThenGlobals) {
  make_table();
  info.shared = 1;
  asection *text = section(output, ".text", OBX_SECT_ALLOCATE | OBX_SECT_READ_ONLY | OBX_SECT_CODE);
  // Three sections that must get no symbol, each for a different reason: .comment is not
  // allocated, .excluded is marked for exclusion, and .note.x has a section type that takes no
  // section symbol.
  asection *comment = section(output, ".comment", OBX_SECT_HAS_CONTENTS);
  asection *excluded = section(output, ".excluded", OBX_SECT_ALLOCATE | OBX_SECT_EXCLUDE);
  asection *data = section(output, ".data", OBX_SECT_ALLOCATE);
  asection *note = section(output, ".note.x", OBX_SECT_ALLOCATE);
  elf_section_data(note)->this_hdr.sh_type = SHT_NOTE;

  // Recorded first, so it holds index 1 for now. Numbering moves it behind the sections and the
  // locals to 5, which shows that earlier indices don't survive.
  elf_link_hash_entry *global = entry("global");
  ASSERT_TRUE(obx_elf_link_record_dynamic_symbol(&info, global));
  elf_link_hash_entry *forced = entry("forced");
  ASSERT_TRUE(obx_elf_link_record_dynamic_symbol(&info, forced));
  // Set after the slot was taken. The entry keeps a slot but is now numbered among the locals.
  forced->forced_local = 1;
  elf_link_hash_entry *none = entry("none");
  // A record on the stack stands in for the local list, which saves the test from opening a real
  // object.
  elf_link_local_dynamic_entry local{};
  htab()->dynlocal = &local;

  unsigned long section_syms = 0;
  // One null symbol, two sections, one forced local, one local and one global: 1 + 2 + 1 + 1 + 1 =
  // 6. section_syms reports just the two sections.
  EXPECT_EQ(_obx_elf_link_renumber_dynsyms(output, &info, &section_syms), 6u);
  EXPECT_EQ(section_syms, 2u);
  EXPECT_EQ(elf_section_data(text)->dynindx, 1);
  EXPECT_EQ(elf_section_data(data)->dynindx, 2);
  for (asection *s : {comment, excluded, note})
    EXPECT_EQ(elf_section_data(s)->dynindx, 0) << s->name;
  EXPECT_EQ(forced->dynindx, 3);
  EXPECT_EQ(local.dynindx, 4);
  EXPECT_EQ(global->dynindx, 5);
  // An entry that never had a slot isn't given one by numbering.
  EXPECT_EQ(none->dynindx, -1);
  EXPECT_EQ(htab()->dynsymcount, 6u);
  // Unlinks the stack record, which is gone by the time TearDown frees the table.
  htab()->dynlocal = nullptr;
}

// With no dynamic symbols the count is 0, not 1: the null entry is counted only when something
// follows it. Recording one entry then gives 2, with that entry at index 1.
TEST_F(ElfDynamicSymbols, AnExecutableNumbersNoSectionsAndNothingAtAllWithoutSymbols) {
  make_table();
  info.executable = 1;
  section(output, ".text", OBX_SECT_ALLOCATE | OBX_SECT_READ_ONLY);
  unsigned long section_syms = 5;
  EXPECT_EQ(_obx_elf_link_renumber_dynsyms(output, &info, &section_syms), 0u);
  EXPECT_EQ(section_syms, 0u);
  EXPECT_EQ(htab()->dynsymcount, 0u);
  elf_link_hash_entry *h = entry("h");
  ASSERT_TRUE(obx_elf_link_record_dynamic_symbol(&info, h));
  EXPECT_EQ(_obx_elf_link_renumber_dynsyms(output, &info, &section_syms), 2u);
  EXPECT_EQ(h->dynindx, 1);
}

// Kept are sections of type PROGBITS or NOBITS and those with no type yet; .dynsym drops out by
// type. A .got drops out when dynobj holds a linker-made section of the same name whose output
// section is this one.
TEST_F(ElfDynamicSymbols, SectionSymbolsAreOmittedByTypeIndexSectionsAndTheLinkersOwnGot) {
  make_table();
  obx *dynobj = open("elf32-littlearm");
  // Set by hand because the same-named linker-made sections are looked up in dynobj.
  htab()->dynobj = dynobj;
  asection *text = section(output, ".text", OBX_SECT_ALLOCATE | OBX_SECT_READ_ONLY);
  asection *data = section(output, ".data", OBX_SECT_ALLOCATE);
  asection *bss = section(output, ".bss", OBX_SECT_ALLOCATE);
  asection *unknown = section(output, ".mine", OBX_SECT_ALLOCATE);
  asection *tdata = section(output, ".tdata", OBX_SECT_ALLOCATE | OBX_SECT_THREAD_LOCAL);
  asection *dynsym = section(output, ".dynsym", OBX_SECT_ALLOCATE);
  asection *got = section(output, ".got", OBX_SECT_ALLOCATE);
  asection *plt = section(output, ".plt", OBX_SECT_ALLOCATE);
  // Types as the output's headers will give them; .mine has none yet.
  elf_section_data(text)->this_hdr.sh_type = SHT_PROGBITS;
  elf_section_data(bss)->this_hdr.sh_type = SHT_NOBITS;
  elf_section_data(dynsym)->this_hdr.sh_type = SHT_DYNSYM;
  section(dynobj, ".got", OBX_SECT_ALLOCATE | OBX_SECT_LINKER_MADE)->output_section = got;
  // A .plt the link did not make stays.
  section(dynobj, ".plt", OBX_SECT_ALLOCATE)->output_section = plt;
  // The thread-local section is recognised by this field. In the second round it is what keeps
  // .tdata although it is neither of the index sections.
  htab()->tls_sec = tdata;

  struct row {
    asection *section;
    obx_boolean omitted;
  };
  for (const row &r : {row{text, FALSE}, row{data, FALSE}, row{bss, FALSE}, row{unknown, FALSE}, row{tdata, FALSE},
                       row{dynsym, TRUE}, row{got, TRUE}, row{plt, FALSE}})
    EXPECT_EQ(_obx_elf_link_omit_section_dynsym(output, &info, r.section), r.omitted) << r.section->name;

  // Once index sections are chosen only they, and the thread-local one, stay.
  htab()->text_index_section = text;
  htab()->data_index_section = data;
  // .bss and .mine passed the first round and are now omitted, so the choice of index sections
  // outweighs the section type.
  for (const row &r : {row{text, FALSE}, row{data, FALSE}, row{bss, TRUE}, row{unknown, TRUE}, row{tdata, FALSE}})
    EXPECT_EQ(_obx_elf_link_omit_section_dynsym(output, &info, r.section), r.omitted) << r.section->name;
}

// The candidates are the sections that _obx_elf_link_omit_section_dynsym would keep, taken in the
// order they were created. .comment is not allocated and .note.y is a note, so .text is the first
// read-only candidate, and .rodata comes too late.
TEST_F(ElfDynamicSymbols, TheIndexSectionsAreTheFirstReadOnlyAndFirstWritableCandidates) {
  for (const char *target : {"elf32-littlearm", "elf32-bigarm-vxworks", "elf32-littlearm-symbian"})
    EXPECT_EQ(static_cast<const elf_backend_data *>(vector(target)->backend_data)->elf_backend_init_index_section,
              _obx_elf_init_2_index_sections);

  make_table();
  section(output, ".comment", OBX_SECT_HAS_CONTENTS);
  asection *data = section(output, ".data", OBX_SECT_ALLOCATE);
  section(output, ".note.y", OBX_SECT_ALLOCATE | OBX_SECT_READ_ONLY);
  elf_section_data(obx_get_section_by_name(output, ".note.y"))->this_hdr.sh_type = SHT_NOTE;
  asection *text = section(output, ".text", OBX_SECT_ALLOCATE | OBX_SECT_READ_ONLY);
  section(output, ".rodata", OBX_SECT_ALLOCATE | OBX_SECT_READ_ONLY);
  _obx_elf_init_2_index_sections(output, &info);
  EXPECT_EQ(htab()->text_index_section, text);
  EXPECT_EQ(htab()->data_index_section, data);
  // Both fields are cleared because a choice already made narrows the candidates, and because the
  // check below that data_index_section is null would otherwise see the value from the first call.
  htab()->text_index_section = htab()->data_index_section = nullptr;
  // The single-section variant takes the first candidate whether it is writable or not. .data was
  // created before .text, so it wins.
  _obx_elf_init_1_index_section(output, &info);
  EXPECT_EQ(htab()->text_index_section, data);
  EXPECT_EQ(htab()->data_index_section, nullptr);
}

TEST_F(ElfDynamicSymbols, WithoutAReadOnlySectionTheWritableOneServesForText) {
  make_table();
  asection *data = section(output, ".data", OBX_SECT_ALLOCATE);
  _obx_elf_init_2_index_sections(output, &info);
  EXPECT_EQ(htab()->text_index_section, data);
  EXPECT_EQ(htab()->data_index_section, data);
}

// The same weak entry is tried without and with pie, so the flag is the only difference. A strong
// undefined symbol gets no slot here even in a PIE.
TEST_F(ElfDynamicSymbols, APieRecordsItsWeakUndefinedSymbols) {
  make_table();
  elf_link_hash_entry *weak = entry("weak");
  weak->root.type = obx_link_hash_undefweak;
  ASSERT_TRUE(_obx_elf_link_hash_fixup_symbol(&info, weak));
  EXPECT_EQ(weak->dynindx, -1);
  info.pie = 1;
  ASSERT_TRUE(_obx_elf_link_hash_fixup_symbol(&info, weak));
  EXPECT_EQ(weak->dynindx, 1);
  elf_link_hash_entry *strong = entry("strong");
  strong->root.type = obx_link_hash_undefined;
  ASSERT_TRUE(_obx_elf_link_hash_fixup_symbol(&info, strong));
  EXPECT_EQ(strong->dynindx, -1);
}

// ---------------------------------------------------------------- flag fix-up

TEST_F(ElfDynamicSymbols, FixingFlagsGivesNonElfAndLinkerAllocatedSymbolsTheirRegularBits) {
  make_table();
  // The argument bundle handed to table traversal callbacks. failed starts FALSE and is checked
  // separately from the return value, because a callback can also return FALSE without reporting
  // an error.
  elf_info_failed eif{FALSE, &info, nullptr};
  obx *object = open("elf32-littlearm");
  asection *object_data = section(object, ".data", OBX_SECT_ALLOCATE);
  obx *library = open("elf32-littlearm");
  // The sole difference between library_data and object_data. It decides whether a definition
  // without def_regular is taken as space the linker allocated for a common symbol.
  library->flags |= OBX_FILE_DYNAMIC;
  asection *library_data = section(library, ".data", OBX_SECT_ALLOCATE);

  // Built with entry() and not defined(), so non_elf stays set. ref_dynamic is what later earns
  // this symbol its dynamic slot.
  elf_link_hash_entry *non_elf_ref = entry("non_elf_ref");
  non_elf_ref->root.type = obx_link_hash_undefined;
  non_elf_ref->ref_dynamic = 1;
  elf_link_hash_entry *non_elf_abs = entry("non_elf_abs");
  // Filled in by hand because defined() would clear non_elf, the bit this case depends on.
  non_elf_abs->root.type = obx_link_hash_defined;
  non_elf_abs->root.u.def.section = obx_abs_section;
  elf_link_hash_entry *absolute = defined("absolute", obx_abs_section);
  elf_link_hash_entry *absolute_dyn = defined("absolute_dyn", obx_abs_section);
  // An absolute symbol with no other origin is taken as a regular definition. A shared library's
  // definition rules that out, so this one stays at def_regular 0.
  absolute_dyn->def_dynamic = 1;
  elf_link_hash_entry *allocated = defined("allocated", object_data);
  allocated->ref_regular = 1;
  elf_link_hash_entry *library_common = defined("library_common", library_data);
  library_common->ref_regular = 1;

  struct row {
    elf_link_hash_entry *h;
    unsigned int def_regular;
    unsigned int ref_regular;
    unsigned int ref_regular_nonweak;
    bool dynamic_slot;
  };
  // Read the pairs together: absolute against absolute_dyn differ by def_dynamic, and allocated
  // against library_common by the file that owns the section. In each pair the second keeps
  // def_regular 0.
  const row rows[] = {
      {non_elf_ref, 0, 1, 1, true}, {non_elf_abs, 1, 0, 0, false},   {absolute, 1, 0, 0, false},
      {absolute_dyn, 0, 0, 0, false}, {allocated, 1, 1, 0, false}, {library_common, 0, 1, 0, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.h->root.root.string);
    ASSERT_TRUE(_obx_elf_fix_symbol_flags(r.h, &eif));
    EXPECT_EQ(r.h->def_regular, r.def_regular);
    EXPECT_EQ(r.h->ref_regular, r.ref_regular);
    EXPECT_EQ(r.h->ref_regular_nonweak, r.ref_regular_nonweak);
    EXPECT_EQ(r.h->dynindx != -1, r.dynamic_slot);
  }
  EXPECT_FALSE(eif.failed);
}

// Dropping the PLT entry and forcing a symbol local are separate results. Symbolic linking and
// protected visibility drop the PLT entry but leave the symbol exported; hidden visibility does
// both. A weak undefined symbol with hidden visibility is forced local without any PLT request.
TEST_F(ElfDynamicSymbols, FixingFlagsHidesLocallyBoundPltSymbolsAndNonDefaultWeakReferences) {
  make_table();
  info.shared = 1;
  elf_info_failed eif{FALSE, &info, nullptr};
  struct row {
    const char *name;
    bool symbolic;
    unsigned visibility;
    obx_link_hash_type type;
    unsigned int needs_plt;
    unsigned int forced_local;
  };
  const row rows[] = {
      {"symbolic_plt", true, STV_DEFAULT, obx_link_hash_defined, 0, 0},
      {"protected_plt", false, STV_PROTECTED, obx_link_hash_defined, 0, 0},
      {"hidden_plt", false, STV_HIDDEN, obx_link_hash_defined, 0, 1},
      {"default_plt", false, STV_DEFAULT, obx_link_hash_defined, 1, 0},
      {"hidden_weak", false, STV_HIDDEN, obx_link_hash_undefweak, 0, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    info.symbolic = r.symbolic;
    elf_link_hash_entry *h = entry(r.name);
    h->non_elf = 0;
    h->root.type = r.type;
    h->root.u.def.section = obx_abs_section;
    if (r.type == obx_link_hash_defined) {
      h->def_regular = 1;
      h->needs_plt = 1;
      // Any offset other than the table's initial one would do. It shows whether the entry was
      // reset (back to init_plt_offset) or left alone (still 8).
      h->plt.offset = 8;
    }
    h->other = static_cast<unsigned char>(r.visibility);
    // Recorded first so that each row begins as an exported symbol with a dynamic slot, and
    // forced_local is the work of the fix-up.
    ASSERT_TRUE(obx_elf_link_record_dynamic_symbol(&info, h));
    ASSERT_TRUE(_obx_elf_fix_symbol_flags(h, &eif));
    EXPECT_EQ(h->needs_plt, r.needs_plt);
    EXPECT_EQ(h->forced_local, r.forced_local);
    if (r.type == obx_link_hash_defined) {
      EXPECT_EQ(h->plt.offset, r.needs_plt ? 8u : htab()->init_plt_offset.offset);
    }
  }
}

// weakdef links a weak library symbol to the strong one at the same place. If a regular object
// defines the strong one, the two no longer share storage, so the link is cut and nothing is
// copied. Otherwise ref_regular passes from the weak entry to the strong one.
TEST_F(ElfDynamicSymbols, AWeakAliasDefinedRegularlyIsDroppedOtherwiseItTakesTheEntrysState) {
  make_table();
  elf_info_failed eif{FALSE, &info, nullptr};
  for (const unsigned int alias_regular : {1u, 0u}) {
    SCOPED_TRACE(alias_regular);
    // The passes share a table, so the number goes into the names: "weak1" with "strong1", then
    // "weak0" with "strong0".
    const std::string name = "weak" + std::to_string(alias_regular);
    elf_link_hash_entry *h = defined(name.c_str(), obx_abs_section);
    h->root.type = obx_link_hash_defweak;
    h->def_dynamic = 1;
    h->ref_regular = 1;
    elf_link_hash_entry *alias = defined(("strong" + std::to_string(alias_regular)).c_str(), obx_abs_section);
    alias->def_dynamic = 1;
    alias->def_regular = alias_regular;
    h->u.weakdef = alias;
    ASSERT_TRUE(_obx_elf_fix_symbol_flags(h, &eif));
    EXPECT_EQ(h->u.weakdef, alias_regular ? nullptr : alias);
    EXPECT_EQ(alias->ref_regular, alias_regular ? 0u : 1u);
  }
}

// ---------------------------------------------------------------- adjustment

std::vector<std::string> adjusted;
// What the hook below returns. This and the list are globals because the back end calls a plain
// function pointer, which can't carry a test object.
bool adjust_answer = true;

// Stands in for the back end's adjustment hook. It notes names in call order, so a test can check
// which symbols arrive, how often and in what order.
obx_boolean record_adjustment(obx_link_info *, elf_link_hash_entry *h) {
  adjusted.emplace_back(h->root.root.string);
  return adjust_answer;
}

// Private copies of the ARM record and vector, so that replacing the hook doesn't affect other
// tests. They are static because an opened obx keeps pointing at the vector until TearDown closes
// it.
elf_backend_data placing_bed;
obx_target placing_vec;

class ElfDynamicAdjustment : public ElfDynamicSymbols {
protected:
  // Rebuilds the copies and clears the recorded names before each test, since the globals outlive
  // the fixture.
  void SetUp() override {
    adjusted.clear();
    adjust_answer = true;
    placing_bed = elf32_arm_bed;
    placing_bed.elf_backend_adjust_dynamic_symbol = record_adjustment;
    placing_vec = obx_elf32_littlearm_vec;
    // Without this the copied vector would still lead to the original record, and the recording
    // hook would never be called.
    placing_vec.backend_data = &placing_bed;
  }

  // A variable a shared library defines and the link's objects use.
  elf_link_hash_entry *library_symbol(const char *name) {
    // def_dynamic and ref_regular set with def_regular clear is the combination that sends a
    // symbol to the back end. The type and size keep the warning about untyped symbols from
    // appearing.
    elf_link_hash_entry *h = defined(name, obx_abs_section);
    h->def_dynamic = 1;
    h->ref_regular = 1;
    h->type = STT_OBJECT;
    h->size = 4;
    return h;
  }
};

// regular is skipped because an object defines it, unused because no object refers to it. A
// skipped symbol has its PLT offset put back to the initial value (4 here beforehand), and
// dynamic_adjusted stays clear.
TEST_F(ElfDynamicAdjustment, OnlySymbolsALibraryDefinesAndTheLinkUsesReachTheBackEnd) {
  make_table(&placing_vec);
  elf_info_failed eif{FALSE, &info, nullptr};
  elf_link_hash_entry *regular = defined("regular", obx_abs_section);
  regular->def_regular = 1;
  regular->plt.offset = 4;
  elf_link_hash_entry *unused = library_symbol("unused");
  unused->ref_regular = 0;
  elf_link_hash_entry *used = library_symbol("used");
  elf_link_hash_entry *alias = library_symbol("alias");
  // Cleared so that the 1 checked further down must come from adjusting used, which refers to
  // alias through weakdef.
  alias->ref_regular = 0;
  used->u.weakdef = alias;
  // used is passed twice on purpose. The second call finds dynamic_adjusted set and must not reach
  // the hook again.
  for (elf_link_hash_entry *h : {regular, unused, used, used})
    EXPECT_TRUE(_obx_elf_adjust_dynamic_symbol(h, &eif)) << h->root.root.string;
  EXPECT_EQ(regular->plt.offset, htab()->init_plt_offset.offset);
  EXPECT_EQ(regular->dynamic_adjusted, 0u);
  EXPECT_EQ(unused->dynamic_adjusted, 0u);
  // The weak alias goes first, referenced now; each is placed once.
  EXPECT_EQ(adjusted, (std::vector<std::string>{"alias", "used"}));
  EXPECT_EQ(alias->ref_regular, 1u);
  EXPECT_FALSE(eif.failed);

  // A hook that refuses must both stop the traversal and set failed. The check just before shows
  // that failed was still clear.
  adjust_answer = false;
  EXPECT_FALSE(_obx_elf_adjust_dynamic_symbol(library_symbol("refused"), &eif));
  EXPECT_TRUE(eif.failed);
}

TEST_F(ElfDynamicAdjustment, AWarningStandsForItsSymbolAndAnIndirectOneIsLeftAlone) {
  make_table(&placing_vec);
  elf_info_failed eif{FALSE, &info, nullptr};
  elf_link_hash_entry *real = library_symbol("real");
  elf_link_hash_entry *warning = entry("warning");
  warning->root.type = obx_link_hash_warning;
  warning->root.u.i.link = &real->root;
  // Values other than the initial ones, to show that a warning entry's own GOT and PLT offsets are
  // reset before the real symbol is handled.
  warning->got.offset = warning->plt.offset = 4;
  elf_link_hash_entry *indirect = entry("indirect");
  indirect->root.type = obx_link_hash_indirect;
  indirect->root.u.i.link = &real->root;
  // Goes first so that the empty list proves something: once the warning has been handled, "real"
  // is in the list.
  EXPECT_TRUE(_obx_elf_adjust_dynamic_symbol(indirect, &eif));
  EXPECT_TRUE(adjusted.empty());
  EXPECT_TRUE(_obx_elf_adjust_dynamic_symbol(warning, &eif));
  EXPECT_EQ(warning->got.offset, htab()->init_got_offset.offset);
  EXPECT_EQ(warning->plt.offset, htab()->init_plt_offset.offset);
  EXPECT_EQ(adjusted, std::vector<std::string>{"real"});
}

// The VxWorks ARM record and big-endian vector without an adjustment hook.
const elf_backend_data no_adjustment_backend = [] {
  // Copies the record and clears only the adjustment hook, so the rest of the back end behaves as
  // usual.
  elf_backend_data b = elf32_arm_vxworks_bed;
  b.elf_backend_adjust_dynamic_symbol = nullptr;
  return b;
}();
const obx_target no_adjustment_vector = [] {
  obx_target t = obx_elf32_bigarm_vxworks_vec;
  t.backend_data = const_cast<elf_backend_data *>(&no_adjustment_backend);
  return t;
}();

TEST_F(ElfDynamicAdjustment, WithoutABackEndRuleAdjustmentFailsAndAnUntypedSymbolIsReported) {
  make_table(&no_adjustment_vector);
  elf_info_failed eif{FALSE, &info, nullptr};
  elf_link_hash_entry *h = library_symbol("untyped");
  // With no type and no size the amount to copy is unknown, hence the warning. The warning itself
  // is not an error; the failure comes from the missing hook.
  h->type = STT_NOTYPE;
  h->size = 0;
  // Cleared so that the error read afterwards must come from this call.
  obx_set_error(obx_error_no_error);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_obx_elf_adjust_dynamic_symbol(h, &eif));
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("warning: type and size of dynamic symbol `untyped' are not defined"), std::string::npos)
      << messages;
  EXPECT_TRUE(eif.failed);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  // The mark is set before the back end is asked, so it stands even when adjustment fails.
  EXPECT_EQ(h->dynamic_adjusted, 1u);
}

// The generic table lacks the ELF fields the function needs, so it returns FALSE before reading
// them. failed stays FALSE, which tells a stopped traversal apart from an error.
TEST_F(ElfDynamicAdjustment, AGenericTableStopsTheTraversal) {
  obx *abx = open("elf32-littlearm");
  info.output_obx = abx;
  info.hash = _obx_generic_link_hash_table_create(abx);
  ASSERT_NE(info.hash, nullptr);
  elf_info_failed eif{FALSE, &info, nullptr};
  elf_link_hash_entry h{};
  EXPECT_FALSE(_obx_elf_adjust_dynamic_symbol(&h, &eif));
  EXPECT_FALSE(eif.failed);
}

// The alignment of the copy is the section's, lowered until the symbol's address is a multiple of
// it. Value 0x1004 in an 8-byte aligned section proves 4 bytes, 0x1000 the full 8, and 0x1001
// none.
TEST_F(ElfDynamicSymbols, ACopiedVariableTakesTheAlignmentItsValueProves) {
  make_table();
  obx *library = open("elf32-littlearm");
  asection *data = section(library, ".data", OBX_SECT_ALLOCATE, 3);
  asection *dynbss = section(output, ".dynbss", OBX_SECT_ALLOCATE);
  // An odd starting size makes the rounding visible: the first copy must move from 1 up to 4.
  dynbss->size = 1;
  struct row {
    obx_vma value;
    obx_size_type size;
    unsigned int alignment;
    obx_vma placed;
    obx_size_type dynbss_size;
  };
  // The rows build on each other. 1 rounds to 4, and 8 bytes end at 12. 12 rounds to 16, and 2
  // bytes end at 18. The last needs no rounding and ends at 19. The section's alignment power
  // rises from 2 to 3 and doesn't fall back for the odd address.
  for (const row &r : {row{0x1004, 8, 2, 4, 12}, row{0x1000, 2, 3, 16, 18}, row{0x1001, 1, 3, 18, 19}}) {
    SCOPED_TRACE(r.value);
    elf_link_hash_entry *h = defined(("copy" + std::to_string(r.value)).c_str(), data, r.value);
    h->size = r.size;
    ASSERT_TRUE(_obx_elf_adjust_dynamic_copy(h, dynbss));
    EXPECT_EQ(dynbss->alignment_power, r.alignment);
    EXPECT_EQ(h->root.u.def.section, dynbss);
    EXPECT_EQ(h->root.u.def.value, r.placed);
    EXPECT_EQ(dynbss->size, r.dynbss_size);
  }
  // A size the rounding would carry past the top becomes all ones.
  dynbss->size = ~obx_size_type{0} - 2;
  // The address calls for 4-byte alignment. Adding 3 to a size of all ones less 2 wraps round to
  // 0, so the rounding gives all ones and not a small offset that would overlap earlier copies.
  elf_link_hash_entry *h = defined("top", data, 0x1004);
  ASSERT_TRUE(_obx_elf_adjust_dynamic_copy(h, dynbss));
  EXPECT_EQ(h->root.u.def.value, ~obx_vma{0});
}

// Checks that symbols defined inside a merged string section follow their string to its new
// section and offset. Defined and weakly defined symbols move; undefined ones, and those in
// sections not marked as merged, stay.
TEST_F(ElfDynamicSymbols, DefinitionsInMergedStringsMoveToTheirKeptCopy) {
  make_table();
  asection *rodata = section(output, ".rodata", OBX_SECT_ALLOCATE | OBX_SECT_READ_ONLY);
  // Carries the merge groups from one input to the next. Both files must be added through the same
  // pointer for their strings to be merged with each other.
  void *groups = nullptr;
  std::vector<asection *> strings;
  for (const char *name : {"str_a.o", "str_b.o"}) {
    obx *input = obx_openr((std::string(ARM_PROGRAM_DIR) + "/merge/le/" + name).c_str(), nullptr);
    ASSERT_NE(input, nullptr);
    opened.push_back(input);
    ASSERT_TRUE(obx_check_format(input, obx_object));
    asection *sec = obx_get_section_by_name(input, ".rodata.str1.1");
    ASSERT_NE(sec, nullptr);
    sec->output_section = rodata;
    ASSERT_TRUE(_obx_add_merge_section(input, &groups, sec, &elf_section_data(sec)->sec_info));
    strings.push_back(sec);
  }
  ASSERT_TRUE(_obx_merge_sections(output, &info, groups, nullptr));
  asection *second = strings[1];
  // Set here by hand. Only str_b.o's section gets the mark, which leaves str_a.o's as the control
  // case.
  second->sec_info_type = OBX_SEC_INFO_MERGE;
  // str_b.o's strings: "barfoo" at 0, "hello" at 7, "lo" at 13.
  elf_link_hash_entry *hello = defined("hello_b", second, 7);
  elf_link_hash_entry *lo = defined("lo_b", second, 13);
  lo->root.type = obx_link_hash_defweak;
  elf_link_hash_entry *unmerged = defined("unmerged", strings[0], 4);
  elf_link_hash_entry *undefined = entry("undefined");
  undefined->root.type = obx_link_hash_undefined;
  for (elf_link_hash_entry *h : {hello, lo, unmerged, undefined})
    EXPECT_TRUE(_obx_elf_link_sec_merge_syms(h, output));

  for (const auto &[h, offset] : {std::pair{hello, obx_vma{7}}, std::pair{lo, obx_vma{13}}}) {
    // In and out: the call replaces the section when the kept copy of the string lives elsewhere,
    // so every lookup starts again from second.
    asection *where = second;
    const obx_vma value = _obx_merged_section_offset(output, &where, elf_section_data(second)->sec_info, offset);
    EXPECT_EQ(h->root.u.def.section, where) << h->root.root.string;
    EXPECT_EQ(h->root.u.def.value, value) << h->root.root.string;
  }
  // The duplicate "hello" went to the first input's section, which holds
  // the merged strings.
  EXPECT_EQ(hello->root.u.def.section, strings[0]);
  // The first input's section is not marked as merged: its symbol stays.
  EXPECT_EQ(unmerged->root.u.def.section, strings[0]);
  EXPECT_EQ(unmerged->root.u.def.value, 4u);
  // Comes after the last offset lookup, which still reads the merge data.
  _obx_merge_sections_free(groups);
}

// ---------------------------------------------------------------- predicates

TEST_F(ElfDynamicSymbols, WhetherASymbolIsDynamicAndWhereItsReferencesBind) {
  make_table();
  struct row {
    const char *name;
    unsigned visibility;
    unsigned char type;
    obx_link_hash_type root_type;
    unsigned int def_regular, def_dynamic, forced_local, marked;
    bool dynamic_slot;
    bool shared, symbolic, dynamic_list;
    // _obx_elf_dynamic_symbol_p without and with ignore-protected, then
    // _obx_elf_symbol_refs_local_p without and with local-protected.
    obx_boolean dynamic, dynamic_ignoring_protected, local, local_protected;
  };
  // Several rows differ from "exported" in one respect: no shared output, symbolic linking, a
  // dynamic list that leaves the name out, visibility, forced_local or a missing slot. "listed"
  // differs from "unlisted" only by its dynamic mark, which exempts it from the local binding the
  // list brings.
  const row rows[] = {
      {"exported", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 1, 0, 0, 0, true, true, false, false,
       TRUE, TRUE, FALSE, FALSE},
      {"in_executable", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 1, 0, 0, 0, true, false, false, false,
       FALSE, FALSE, TRUE, TRUE},
      {"symbolic", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 1, 0, 0, 0, true, true, true, false,
       FALSE, FALSE, TRUE, TRUE},
      {"unlisted", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 1, 0, 0, 0, true, true, false, true,
       FALSE, FALSE, TRUE, TRUE},
      {"listed", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 1, 0, 0, 1, true, true, false, true,
       TRUE, TRUE, FALSE, FALSE},
      {"from_library", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 0, 1, 0, 0, true, false, false, false,
       TRUE, TRUE, FALSE, FALSE},
      {"undefined", STV_DEFAULT, STT_NOTYPE, obx_link_hash_undefined, 0, 0, 0, 0, true, false, false, false,
       TRUE, TRUE, FALSE, FALSE},
      {"allocated_common", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 0, 0, 0, 0, true, true, false, false,
       TRUE, TRUE, FALSE, FALSE},
      {"hidden", STV_HIDDEN, STT_OBJECT, obx_link_hash_defined, 1, 0, 0, 0, true, true, false, false,
       FALSE, FALSE, TRUE, TRUE},
      {"protected_data", STV_PROTECTED, STT_OBJECT, obx_link_hash_defined, 1, 0, 0, 0, true, true, false, false,
       FALSE, FALSE, TRUE, TRUE},
      {"protected_function", STV_PROTECTED, STT_FUNC, obx_link_hash_defined, 1, 0, 0, 0, true, true, false, false,
       FALSE, TRUE, FALSE, TRUE},
      {"protected_thumb", STV_PROTECTED, STT_ARM_TFUNC, obx_link_hash_defined, 1, 0, 0, 0, true, true, false,
       false, FALSE, TRUE, FALSE, TRUE},
      {"forced_local", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 1, 0, 1, 0, true, true, false, false,
       FALSE, FALSE, TRUE, TRUE},
      {"no_slot", STV_DEFAULT, STT_OBJECT, obx_link_hash_defined, 1, 0, 0, 0, false, true, false, false,
       FALSE, FALSE, TRUE, TRUE},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    elf_link_hash_entry *h = defined(r.name, obx_abs_section);
    h->root.type = r.root_type;
    h->type = r.type;
    h->other = static_cast<unsigned char>(r.visibility);
    h->def_regular = r.def_regular;
    h->def_dynamic = r.def_dynamic;
    h->forced_local = r.forced_local;
    h->dynamic = r.marked;
    // -1 means no slot. The 1 just stands for having one.
    h->dynindx = r.dynamic_slot ? 1 : -1;
    info.shared = r.shared;
    info.executable = !r.shared;
    info.symbolic = r.symbolic;
    info.dynamic = r.dynamic_list;
    EXPECT_EQ(_obx_elf_dynamic_symbol_p(h, &info, FALSE), r.dynamic);
    EXPECT_EQ(_obx_elf_dynamic_symbol_p(h, &info, TRUE), r.dynamic_ignoring_protected);
    EXPECT_EQ(_obx_elf_symbol_refs_local_p(h, &info, FALSE), r.local);
    EXPECT_EQ(_obx_elf_symbol_refs_local_p(h, &info, TRUE), r.local_protected);
  }
  // A null entry stands for a local symbol, which has no hash entry: never dynamic, and its
  // references bind locally.
  EXPECT_FALSE(_obx_elf_dynamic_symbol_p(nullptr, &info, TRUE));
  EXPECT_TRUE(_obx_elf_symbol_refs_local_p(nullptr, &info, FALSE));
  // The question goes to the symbol a warning stands for.
  elf_link_hash_entry *target = entry("exported", false);
  // Puts back the flags of the "exported" row, so the result doesn't depend on which row ran last.
  info.shared = 1;
  info.executable = 0;
  info.symbolic = info.dynamic = 0;
  elf_link_hash_entry *warning = entry("warned");
  warning->root.type = obx_link_hash_warning;
  warning->root.u.i.link = &target->root;
  EXPECT_TRUE(_obx_elf_dynamic_symbol_p(warning, &info, FALSE));
}

// The run ends at the first section that isn't thread-local. .tdata and .tbss have powers 2 and 3,
// so the segment gets 3, stored in .tdata. .tlater comes after .data, so its power 5 doesn't
// count.
TEST_F(ElfDynamicSymbols, TheThreadLocalSegmentStartsAtTheFirstSectionAndTakesItsRunsAlignment) {
  make_table();
  // Without a thread-local section there is no segment to describe, and the result is null.
  EXPECT_EQ(_obx_elf_tls_setup(output, &info), nullptr);
  section(output, ".text", OBX_SECT_ALLOCATE, 2);
  asection *tdata = section(output, ".tdata", OBX_SECT_ALLOCATE | OBX_SECT_THREAD_LOCAL, 2);
  section(output, ".tbss", OBX_SECT_ALLOCATE | OBX_SECT_THREAD_LOCAL, 3);
  section(output, ".data", OBX_SECT_ALLOCATE, 4);
  section(output, ".tlater", OBX_SECT_ALLOCATE | OBX_SECT_THREAD_LOCAL, 5);
  EXPECT_EQ(_obx_elf_tls_setup(output, &info), tdata);
  EXPECT_EQ(htab()->tls_sec, tdata);
  EXPECT_EQ(tdata->alignment_power, 3u);
}

// ---------------------------------------------------------------- dynamic entries

std::vector<obx_vma> dynamic_words(obx *abx, asection *s) {
  // Reads the section as 32-bit words in abx's byte order. Each .dynamic entry is two words, a tag
  // and its value.
  std::vector<obx_vma> words;
  for (obx_size_type at = 0; at + 4 <= s->size; at += 4)
    words.push_back(obx_get_32(abx, s->contents + at));
  return words;
}

TEST_F(ElfDynamicSymbols, ANeededNameGetsOneEntryInTheOutputsByteOrder) {
  for (const char *target : {"elf32-littlearm", "elf32-bigarm"}) {
    SCOPED_TRACE(target);
    make_table(target);
    info.shared = 1;
    obx *library = open(target);
    // The first call creates the dynamic sections and makes library the dynobj. Its 0 means that
    // the name had no entry yet; 1 means that it had one already.
    EXPECT_EQ(elf_add_dt_needed_tag(library, &info, "liba.so", TRUE), 0);
    EXPECT_TRUE(htab()->dynamic_sections_created);
    EXPECT_EQ(htab()->dynobj, library);
    EXPECT_EQ(elf_add_dt_needed_tag(library, &info, "liba.so", TRUE), 1);
    // With FALSE the call only asks. The next one returns 0 as well, which shows that the question
    // added no entry.
    EXPECT_EQ(elf_add_dt_needed_tag(library, &info, "libb.so", FALSE), 0);
    EXPECT_EQ(elf_add_dt_needed_tag(library, &info, "libb.so", TRUE), 0);
    ASSERT_TRUE(_obx_elf_add_dynamic_entry(&info, 0x1d, 0x1234));
    asection *dynamic = dynamic_section();
    ASSERT_NE(dynamic, nullptr);
    // Asks for the existing offset again: .dynamic stores the name as its place in the string
    // table.
    const obx_vma a = _obx_elf_strtab_add(htab()->dynstr, "liba.so", FALSE);
    const obx_vma b = _obx_elf_strtab_add(htab()->dynstr, "libb.so", FALSE);
    // Three entries, six words. A repeated "liba.so" or an entry added by the question about
    // "libb.so" would make the list longer.
    EXPECT_EQ(dynamic_words(library, dynamic), (std::vector<obx_vma>{DT_NEEDED, a, DT_NEEDED, b, 0x1d, 0x1234}));
    // DT_NEEDED is 1, so the nonzero byte of the first word is the last one in big-endian order
    // and the first in little-endian.
    const obx_byte first = std::string(target) == "elf32-bigarm" ? dynamic->contents[3] : dynamic->contents[0];
    EXPECT_EQ(first, DT_NEEDED);
    // These buffers belong to this pass. Clearing the pointers and the list keeps TearDown from
    // freeing them again.
    for (asection *s : heap_contents) {
      std::free(s->contents);
      s->contents = nullptr;
    }
    heap_contents.clear();
    _obx_generic_link_hash_table_free(info.hash);
    info.hash = nullptr;
  }
}

// A fresh table has no dynamic sections, since nothing has asked for them. The entry is refused,
// and the message names the source of the check.
TEST_F(ElfDynamicSymbols, AnEntryWithoutADynamicSectionFailsTheInternalCheck) {
  make_table();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_obx_elf_add_dynamic_entry(&info, DT_NEEDED, 1));
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("elflink-dynsym"), std::string::npos) << messages;
}

// ---------------------------------------------------------------- output relocations

TEST_F(ElfDynamicSymbols, KeptRelocationsAreSizedThenWrittenInTheOutputsByteOrder) {
  for (const char *target : {"elf32-littlearm", "elf32-bigarm"}) {
    SCOPED_TRACE(target);
    make_table(target);
    asection *o = section(output, ".text", OBX_SECT_ALLOCATE);
    // reloc_count and rel_count are set apart on purpose: the hash array follows the first with 3
    // slots, the contents follow the second with 2 records of 8 bytes, 16 in all.
    o->reloc_count = 3;
    obx_elf_section_data *osd = elf_section_data(o);
    osd->rel_hdr.sh_entsize = 8;
    osd->rel_count = 2;
    ASSERT_TRUE(_obx_elf_link_size_reloc_section(output, &osd->rel_hdr, o));
    EXPECT_EQ(osd->rel_hdr.sh_size, 16u);
    ASSERT_NE(osd->rel_hdr.contents, nullptr);
    EXPECT_EQ(std::vector<obx_byte>(osd->rel_hdr.contents, osd->rel_hdr.contents + 16),
              std::vector<obx_byte>(16, 0));
    ASSERT_NE(osd->rel_hashes, nullptr);
    EXPECT_EQ(osd->rel_hashes[2], nullptr);
    // The array is on the heap and isn't freed by closing the output, so the test does it.
    std::free(osd->rel_hashes);
    osd->rel_hashes = nullptr;

    // Writing counts again from 0, as the final link does.
    osd->rel_count = 0;
    obx *input = open(target);
    asection *in = section(input, ".text", OBX_SECT_ALLOCATE);
    in->output_section = o;
    Elf_Internal_Shdr in_hdr{};
    // Entry size and section size are equal, so each call below writes exactly one record.
    in_hdr.sh_entsize = 8;
    in_hdr.sh_size = 8;
    // r_info holds the symbol index above the low 8 bits and the relocation type in them: (5 << 8)
    // | 2 is 0x502, and (6 << 8) | 28 is 0x61c. An 8-byte record has no room for the addend.
    Elf_Internal_Rela first{0x10, (5u << 8) | 2, 0};
    Elf_Internal_Rela second{0x24, (6u << 8) | 28, 0};
    // rel_count is the write position as well as the count: the first record lands at offset 0,
    // the second at 8.
    ASSERT_TRUE(_obx_elf_link_output_relocs(output, in, &in_hdr, &first, nullptr));
    ASSERT_TRUE(_obx_elf_link_output_relocs(output, in, &in_hdr, &second, nullptr));
    EXPECT_EQ(osd->rel_count, 2u);
    std::vector<obx_vma> words;
    for (int k = 0; k < 4; ++k)
      words.push_back(obx_get_32(output, osd->rel_hdr.contents + 4 * k));
    EXPECT_EQ(words, (std::vector<obx_vma>{0x10, 0x502, 0x24, 0x61c}));
    // Records past what sizing made are refused.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(_obx_elf_link_output_relocs(output, in, &in_hdr, &first, nullptr));
    // Ends the capture and discards the text, which keeps the expected message out of the test
    // output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(osd->rel_count, 2u);
    _obx_generic_link_hash_table_free(info.hash);
    info.hash = nullptr;
  }
}

// The output has 8-byte records and the input 12-byte ones, so there is no matching output header
// to write to. The message names the output and the input; both are "/dev/null" because open()
// opens that path.
TEST_F(ElfDynamicSymbols, RelocationsOfAnotherEntrySizeAreAMismatch) {
  make_table();
  asection *o = section(output, ".text", OBX_SECT_ALLOCATE);
  elf_section_data(o)->rel_hdr.sh_entsize = 8;
  obx *input = open("elf32-littlearm");
  asection *in = section(input, ".text", OBX_SECT_ALLOCATE);
  in->output_section = o;
  Elf_Internal_Shdr in_hdr{};
  in_hdr.sh_entsize = 12;
  in_hdr.sh_size = 12;
  Elf_Internal_Rela rela{};
  obx_set_error(obx_error_no_error);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_obx_elf_link_output_relocs(output, in, &in_hdr, &rela, nullptr));
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("/dev/null: relocation size mismatch in /dev/null section .text"), std::string::npos)
      << messages;
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
}

// Compares target vectors alone, so it needs no link table and doesn't use the fixture.
TEST(ElfRelocsCompatible, TheDefaultWantsTheSameTargetTheAlternativeTheSameArchitectureAndRule) {
  struct row {
    const obx_target *input, *output;
    obx_boolean same_target, same_rule;
  };
  // Opposite byte orders and different ARM systems fail the default test but pass the alternative.
  // The generic target fails both against ARM because the architecture differs, yet its two byte
  // orders match each other under the alternative.
  const row rows[] = {
      {&obx_elf32_littlearm_vec, &obx_elf32_littlearm_vec, TRUE, TRUE},
      {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_vec, FALSE, TRUE},
      {&obx_elf32_bigarm_vxworks_vec, &obx_elf32_littlearm_symbian_vec, FALSE, TRUE},
      {&obx_elf32_little_generic_vec, &obx_elf32_littlearm_vec, FALSE, FALSE},
      {&obx_elf32_little_generic_vec, &obx_elf32_big_generic_vec, FALSE, TRUE},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.input->name) + " " + r.output->name);
    EXPECT_EQ(_obx_elf_default_relocs_compatible(r.input, r.output), r.same_target);
    EXPECT_EQ(_obx_elf_relocs_compatible(r.input, r.output), r.same_rule);
  }
  // Every record holds the ELF defaults of the three slots.
  for (const obx_target *t : {&obx_elf32_littlearm_vec, &obx_elf32_bigarm_symbian_vec, &obx_elf32_big_generic_vec}) {
    const auto *bed = static_cast<const elf_backend_data *>(t->backend_data);
    EXPECT_EQ(bed->relocs_compatible, _obx_elf_default_relocs_compatible);
    EXPECT_EQ(bed->elf_backend_omit_section_dynsym, _obx_elf_link_omit_section_dynsym);
    EXPECT_EQ(bed->elf_backend_emit_relocs, _obx_elf_link_output_relocs);
  }
}

}  // namespace
