// The ELF string table: reference counts, tail merging and the emitted
// bytes, and the size llvm-mc gives a clang object's string table.
#include "elfsyms.h"

#include "elf-sections.h"
#include "elf-strtab.h"
#include "obx/test_files.h"

#include <set>

namespace elfsyms {
namespace {

struct table_deleter {
  void operator()(elf_strtab_hash *table) const { _obx_elf_strtab_free(table); }
};
using strtab = std::unique_ptr<elf_strtab_hash, table_deleter>;

class ElfStrtab : public ScratchDir {
protected:
  // The bytes the table emits into a file, once every reference is consumed.
  std::string emitted(elf_strtab_hash *table) {
    std::string path = dir + "/strtab";
    obx *abx = obx_openw(path.c_str(), "elf32-littlearm");
    EXPECT_NE(abx, nullptr);
    EXPECT_TRUE(_obx_elf_strtab_emit(abx, table));
    obx_close_all_done(abx);
    return read_file(path);
  }
};

TEST_F(ElfStrtab, AnEmptyTableIsOneNul) {
  strtab table(_obx_elf_strtab_init());
  EXPECT_EQ(_obx_elf_strtab_add(table.get(), "", FALSE), 0u);
  _obx_elf_strtab_finalize(table.get());
  EXPECT_EQ(_obx_elf_strtab_size(table.get()), 1u);
  EXPECT_EQ(emitted(table.get()), std::string(1, '\0'));
}

TEST_F(ElfStrtab, ATailSharesTheBytesOfTheLongerString) {
  strtab table(_obx_elf_strtab_init());
  obx_size_type bar = _obx_elf_strtab_add(table.get(), "bar", TRUE);
  obx_size_type foobar = _obx_elf_strtab_add(table.get(), "foobar", TRUE);
  EXPECT_EQ(_obx_elf_strtab_size(table.get()), 3u);
  _obx_elf_strtab_finalize(table.get());
  EXPECT_EQ(_obx_elf_strtab_size(table.get()), 8u);
  EXPECT_EQ(_obx_elf_strtab_offset(table.get(), foobar), 1u);
  EXPECT_EQ(_obx_elf_strtab_offset(table.get(), bar), 4u);
  EXPECT_EQ(emitted(table.get()), std::string("\0foobar\0", 8));
}

// Strings that share their last eight bytes or more are ordered by the rest
// of their reversed text: the tails go into the one that sorts last.
TEST_F(ElfStrtab, TailsLongerThanEightBytesShareTheirString) {
  strtab table(_obx_elf_strtab_init());
  const char *names[] = {"abcdefghij", "Xbcdefghij", "cdefghij", "ghij", "12cdefghij"};
  std::vector<obx_size_type> indices;
  for (const char *name : names)
    indices.push_back(_obx_elf_strtab_add(table.get(), name, FALSE));
  _obx_elf_strtab_finalize(table.get());
  const obx_size_type offsets[] = {1, 12, 25, 29, 23};
  for (std::size_t i = 0; i < indices.size(); ++i)
    EXPECT_EQ(_obx_elf_strtab_offset(table.get(), indices[i]), offsets[i]) << names[i];
  EXPECT_EQ(emitted(table.get()), std::string("\0abcdefghij\0Xbcdefghij\0" "12cdefghij\0", 34));
}

TEST_F(ElfStrtab, OnlyReferencedStringsAreEmitted) {
  strtab table(_obx_elf_strtab_init());
  obx_size_type twice = _obx_elf_strtab_add(table.get(), "twice", FALSE);
  EXPECT_EQ(_obx_elf_strtab_add(table.get(), "twice", FALSE), twice);
  _obx_elf_strtab_delref(table.get(), twice);
  obx_size_type dropped = _obx_elf_strtab_add(table.get(), "dropped", FALSE);
  _obx_elf_strtab_delref(table.get(), dropped);
  obx_size_type ab = _obx_elf_strtab_add(table.get(), "ab", FALSE);
  obx_size_type b = _obx_elf_strtab_add(table.get(), "b", FALSE);
  obx_size_type xb = _obx_elf_strtab_add(table.get(), "xb", FALSE);
  _obx_elf_strtab_delref(table.get(), xb);
  _obx_elf_strtab_finalize(table.get());
  EXPECT_EQ(_obx_elf_strtab_offset(table.get(), twice), 1u);
  EXPECT_EQ(_obx_elf_strtab_offset(table.get(), ab), 7u);
  EXPECT_EQ(_obx_elf_strtab_offset(table.get(), b), 8u);
  EXPECT_EQ(emitted(table.get()), std::string("\0twice\0ab\0", 10));
}

TEST_F(ElfStrtab, IndicesItNeverGaveAreRefusedAfterTheAssertion) {
  strtab table(_obx_elf_strtab_init());
  obx_size_type one = _obx_elf_strtab_add(table.get(), "one", FALSE);
  testing::internal::CaptureStderr();
  _obx_elf_strtab_addref(table.get(), 5);
  _obx_elf_strtab_delref(table.get(), 5);
  _obx_elf_strtab_finalize(table.get());
  EXPECT_EQ(_obx_elf_strtab_offset(table.get(), 9), 0u);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("elf-strtab:186"), std::string::npos);
  EXPECT_NE(messages.find("elf-strtab:196"), std::string::npos);
  EXPECT_NE(messages.find("elf-strtab:223"), std::string::npos);
  EXPECT_EQ(_obx_elf_strtab_offset(table.get(), one), 1u);
}

std::string numbered(int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 's');
  return name;
}

TEST_F(ElfStrtab, GrowsPastItsFirstCapacity) {
  strtab table(_obx_elf_strtab_init());
  std::vector<obx_size_type> indices;
  for (int i = 0; i < 200; ++i)
    indices.push_back(_obx_elf_strtab_add(table.get(), numbered(i).c_str(), TRUE));
  _obx_elf_strtab_finalize(table.get());
  std::vector<obx_size_type> offsets;
  for (obx_size_type index : indices)
    offsets.push_back(_obx_elf_strtab_offset(table.get(), index));
  std::string bytes = emitted(table.get());
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(std::string(bytes.c_str() + offsets[i]), numbered(i));
  }
}

// The section and symbol names of a clang object, added and finalised, take
// exactly the bytes of its string table, each name found at its offset.
TEST_F(ElfStrtab, GivesAClangObjectsStringTableSize) {
  for (const char *file : {"le_mixed.o", "be_mixed.o", "le_relocs.o"}) {
    SCOPED_TRACE(file);
    descriptor abx = open_object(fixture(file));
    ASSERT_NE(abx, nullptr);
    elf_obj_tdata *t = elf_tdata(abx.get());
    ASSERT_EQ(t->symtab_hdr.sh_link, elf_elfheader(abx.get())->e_shstrndx);
    strtab table(_obx_elf_strtab_init());
    std::vector<obx_size_type> indices;
    std::vector<std::string> names;
    auto add = [&](unsigned int offset) {
      names.emplace_back(obx_elf_string_from_elf_section(abx.get(), t->symtab_hdr.sh_link, offset));
      indices.push_back(_obx_elf_strtab_add(table.get(), names.back().c_str(), TRUE));
    };
    for (unsigned int i = 1; i < elf_numsections(abx.get()); ++i)
      add(elf_elfsections(abx.get())[i]->sh_name);
    std::size_t count = t->symtab_hdr.sh_size / sizeof(Elf32_External_Sym);
    Elf_Internal_Sym *isyms = obx_elf_get_elf_syms(abx.get(), &t->symtab_hdr, count, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(isyms, nullptr);
    for (std::size_t i = 1; i < count; ++i)
      add(isyms[i].st_name);
    std::free(isyms);
    _obx_elf_strtab_finalize(table.get());
    EXPECT_EQ(_obx_elf_strtab_size(table.get()), elf_elfsections(abx.get())[t->symtab_hdr.sh_link]->sh_size);
    std::vector<obx_size_type> offsets;
    for (obx_size_type index : indices)
      offsets.push_back(_obx_elf_strtab_offset(table.get(), index));
    std::string bytes = emitted(table.get());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(std::string(bytes.c_str() + offsets[i]), names[i]);
    }
  }
}

}  // namespace
}  // namespace elfsyms
