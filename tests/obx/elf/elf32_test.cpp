// Record conversions of the 32-bit ELF class, checked against files that
// clang, ld.lld and yaml2obj make and against llvm-readelf's listing of them,
// in both byte orders; header writers, checksum order and the symbol hashes.
#include "listing.h"
#include "obx/test_files.h"

#include <elf-obx.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace obxlib;

namespace {

// Names one file made beforehand and says which kinds of table it must hold. The tests compare
// these flags with what they find, so a loop that passes only because it met no table is still
// caught.
struct fixture_kind {
  const char *suffix;
  bool big;
  bool has_segments;
  bool has_relocs;
  bool has_dynamic;
};

// Each kind of file comes as a little-endian and big-endian pair. The order matters: the
// instantiation of SharedElfFile picks the two shared objects as entries 4 and 5, so new rows
// belong at the end.
constexpr fixture_kind fixtures[] = {
    {"le.elf", false, true, false, false}, {"be.elf", true, true, false, false},
    {"le.o", false, false, true, false},   {"be.o", true, false, true, false},
    {"le.so", false, true, true, true},    {"be.so", true, true, true, true},
    {"le.rela.o", false, false, true, false}, {"be.rela.o", true, false, true, false},
};

// Keys are the type words as the listing prints them. The tests look a word up with contains
// first, so a type absent here, or in segment_types, is left uncompared rather than failing.
const std::map<std::string, unsigned> section_types = {
    {"NULL", SHT_NULL},       {"PROGBITS", SHT_PROGBITS}, {"SYMTAB", SHT_SYMTAB},
    {"STRTAB", SHT_STRTAB},   {"RELA", SHT_RELA},         {"HASH", SHT_HASH},
    {"DYNAMIC", SHT_DYNAMIC}, {"NOTE", SHT_NOTE},         {"NOBITS", SHT_NOBITS},
    {"REL", SHT_REL},         {"DYNSYM", SHT_DYNSYM},     {"ARM_EXIDX", SHT_ARM_EXIDX},
    {"ARM_ATTRIBUTES", SHT_ARM_ATTRIBUTES},
};
const std::map<std::string, unsigned> segment_types = {
    {"LOAD", PT_LOAD}, {"DYNAMIC", PT_DYNAMIC}, {"PHDR", PT_PHDR}, {"EXIDX", PT_ARM_EXIDX}};
// Unlike the two maps above, this one and the next two are read with at(), so a word they lack
// throws and fails the test.
const std::map<std::string, unsigned> symbol_types = {
    {"NOTYPE", STT_NOTYPE}, {"OBJECT", STT_OBJECT}, {"FUNC", STT_FUNC}, {"SECTION", STT_SECTION}, {"FILE", STT_FILE}};
const std::map<std::string, unsigned> symbol_binds = {{"LOCAL", STB_LOCAL}, {"GLOBAL", STB_GLOBAL}, {"WEAK", STB_WEAK}};
const std::map<std::string, unsigned> visibilities = {
    {"DEFAULT", STV_DEFAULT}, {"INTERNAL", STV_INTERNAL}, {"HIDDEN", STV_HIDDEN}, {"PROTECTED", STV_PROTECTED}};

// Turns the listing's section column into the number kept in st_shndx: "UND", "ABS" and "COM"
// become the special indices and other text is read as decimal, so "12" gives 12. Text that is no
// number makes stoul throw.
unsigned section_index(const std::string &ndx) {
  if (ndx == "UND")
    return SHN_UNDEF;
  if (ndx == "ABS")
    return SHN_ABS;
  if (ndx == "COM")
    return SHN_COMMON;
  return static_cast<unsigned>(std::stoul(ndx));
}

// Loads one file twice over: as raw bytes, from which the tests cut records, and as a descriptor
// that supplies the byte order and the conversion routines. The descriptor is opened with a named
// target but its format is never checked, so the tests exercise the conversions alone and not the
// library's recognition of the file.
class ElfFile : public testing::TestWithParam<fixture_kind> {
protected:
  void SetUp() override {
    path = std::string(ARM_PROGRAM_DIR) + "/elf_fixture_" + GetParam().suffix;
    bytes = readelf_listing::bytes(path);
    // Stops before the header conversion below would read past a missing or short file. A fatal
    // failure here also keeps the test body from running.
    ASSERT_GE(bytes.size(), sizeof(Elf32_External_Ehdr)) << path;
    listing = readelf_listing::read(path + ".txt");
    abx = obx_openr(path.c_str(), GetParam().big ? "elf32-bigarm" : "elf32-littlearm");
    ASSERT_NE(abx, nullptr);
    // Must come last: section() and the tests take table offsets and counts from ehdr.
    elf_swap_ehdr_in(abx, external<Elf32_External_Ehdr>(0), &ehdr);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early, and then there may be no descriptor yet.
    if (abx != nullptr)
      obx_close(abx);
  }

  // Gives a view into bytes rather than a copy, so the pointer holds only while that vector is
  // left unchanged. A record that would run past the end of the file is reported as a failure.
  template <typename T>
  const T *external(std::size_t offset) const {
    EXPECT_LE(offset + sizeof(T), bytes.size());
    return reinterpret_cast<const T *>(bytes.data() + offset);
  }
  // Converts the header anew from the file on each call. A 32-bit section header takes 40 bytes,
  // so with e_shoff 0x1000 header 3 is read at 0x1000 + 120 = 0x1078.
  Elf_Internal_Shdr section(unsigned index) const {
    Elf_Internal_Shdr shdr{};
    elf_swap_shdr_in(abx, external<Elf32_External_Shdr>(ehdr.e_shoff + index * 40u), &shdr);
    return shdr;
  }
  // Takes the section index of a string table and a byte offset into that table, and reads up to
  // the next zero byte.
  std::string string_at(unsigned table, std::uint32_t offset) const {
    return reinterpret_cast<const char *>(bytes.data() + section(table).sh_offset + offset);
  }
  const elf_size_info *sizes() const { return get_elf_backend_data(abx)->s; }

  // Round trip: the host form written back gives the file's bytes.
  template <typename T>
  void expect_same_bytes(const T &written, std::size_t offset, const std::string &what) const {
    // Compares the complete external record, so a field that the conversion drops or writes in the
    // wrong byte order shows up even if the listing does not print it.
    EXPECT_EQ(std::memcmp(&written, bytes.data() + offset, sizeof(T)), 0) << what << " at " << offset;
  }

  std::string path;
  std::vector<std::uint8_t> bytes;
  readelf_listing listing;
  obx *abx = nullptr;
  Elf_Internal_Ehdr ehdr{};
};

// The fields are checked by value first and as bytes afterwards. The listing catches a misread
// field, and the round trip catches a fault in writing that the values alone would hide.
TEST_P(ElfFile, FileHeaderMatchesTheListingAndConvertsBack) {
  EXPECT_EQ(ehdr.e_entry, listing.header_number("Entry point address"));
  EXPECT_EQ(ehdr.e_phoff, listing.header_number("Start of program headers"));
  EXPECT_EQ(ehdr.e_shoff, listing.header_number("Start of section headers"));
  EXPECT_EQ(ehdr.e_flags, listing.header_number("Flags"));
  EXPECT_EQ(ehdr.e_ehsize, listing.header_number("Size of this header"));
  EXPECT_EQ(ehdr.e_phentsize, listing.header_number("Size of program headers"));
  EXPECT_EQ(ehdr.e_phnum, listing.header_number("Number of program headers"));
  EXPECT_EQ(ehdr.e_shentsize, listing.header_number("Size of section headers"));
  EXPECT_EQ(ehdr.e_shnum, listing.header_number("Number of section headers"));
  EXPECT_EQ(ehdr.e_shstrndx, listing.header_number("Section header string table index"));
  EXPECT_EQ(ehdr.e_version, listing.header_number("Version"));
  EXPECT_EQ(ehdr.e_machine, EM_ARM);
  const std::map<std::string, unsigned> types = {{"REL", ET_REL}, {"EXEC", ET_EXEC}, {"DYN", ET_DYN}};
  EXPECT_EQ(ehdr.e_type, types.at(listing.header.at("Type")));
  // Ties the header's own statement of its byte order to the target that SetUp chose by name.
  EXPECT_EQ(ehdr.e_ident[EI_DATA], GetParam().big ? ELFDATA2MSB : ELFDATA2LSB);

  Elf32_External_Ehdr out;
  elf_swap_ehdr_out(abx, &ehdr, &out);
  expect_same_bytes(out, 0, "file header");
}

TEST_P(ElfFile, SectionHeadersMatchTheListingAndConvertBack) {
  // Has to be fatal, since the loop indexes the listing's rows by the header's count.
  ASSERT_EQ(listing.sections.size(), ehdr.e_shnum);
  for (unsigned i = 0; i < ehdr.e_shnum; ++i) {
    SCOPED_TRACE(i);
    const readelf_listing::section_row &row = listing.sections[i];
    Elf_Internal_Shdr shdr = section(i);
    // Header 0 is the reserved null entry and has no name, so the string table is not consulted
    // for it.
    EXPECT_EQ(i == 0 ? "" : string_at(ehdr.e_shstrndx, shdr.sh_name), row.name);
    if (section_types.contains(row.type)) {
      EXPECT_EQ(shdr.sh_type, section_types.at(row.type));
    }
    EXPECT_EQ(shdr.sh_addr, row.addr);
    EXPECT_EQ(shdr.sh_offset, row.off);
    EXPECT_EQ(shdr.sh_size, row.size);
    EXPECT_EQ(shdr.sh_entsize, row.es);
    EXPECT_EQ(shdr.sh_link, row.lk);
    EXPECT_EQ(shdr.sh_info, row.inf);
    EXPECT_EQ(shdr.sh_addralign, row.al);
    // These two members belong to the host form only and have no place in the 40-byte record, so a
    // header just converted must have neither.
    EXPECT_EQ(shdr.obx_section, nullptr);
    EXPECT_EQ(shdr.contents, nullptr);
    Elf32_External_Shdr out;
    elf_swap_shdr_out(abx, &shdr, &out);
    expect_same_bytes(out, ehdr.e_shoff + i * 40u, "section header");
  }
}

TEST_P(ElfFile, ProgramHeadersMatchTheListingAndConvertBack) {
  ASSERT_EQ(listing.segments.size(), ehdr.e_phnum);
  // Relocatable objects have no program headers. For them the loop below does not run, and this
  // line is what makes the test say something.
  EXPECT_EQ(ehdr.e_phnum != 0, GetParam().has_segments);
  for (unsigned i = 0; i < ehdr.e_phnum; ++i) {
    SCOPED_TRACE(i);
    const readelf_listing::segment_row &row = listing.segments[i];
    Elf_Internal_Phdr phdr{};
    // A 32-bit program header takes 32 bytes, so entry 2 starts 64 bytes after e_phoff.
    std::size_t offset = ehdr.e_phoff + i * 32u;
    obx_elf32_swap_phdr_in(abx, external<Elf32_External_Phdr>(offset), &phdr);
    if (segment_types.contains(row.type)) {
      EXPECT_EQ(phdr.p_type, segment_types.at(row.type));
    }
    EXPECT_EQ(phdr.p_offset, row.off);
    EXPECT_EQ(phdr.p_vaddr, row.vaddr);
    EXPECT_EQ(phdr.p_paddr, row.paddr);
    EXPECT_EQ(phdr.p_filesz, row.filesz);
    EXPECT_EQ(phdr.p_memsz, row.memsz);
    EXPECT_EQ(phdr.p_align, row.align);
    Elf32_External_Phdr out;
    obx_elf32_swap_phdr_out(abx, &phdr, &out);
    expect_same_bytes(out, offset, "program header");
  }
}

TEST_P(ElfFile, SymbolsMatchTheListingAndConvertBack) {
  unsigned tables = 0;
  // Starts at 1 because header 0 describes no section.
  for (unsigned i = 1; i < ehdr.e_shnum; ++i) {
    Elf_Internal_Shdr table = section(i);
    if (table.sh_type != SHT_SYMTAB && table.sh_type != SHT_DYNSYM)
      continue;
    ++tables;
    // The listing groups its rows by section name, so .symtab and .dynsym of a shared object are
    // compared separately.
    const auto &rows = listing.symbols.at(string_at(ehdr.e_shstrndx, table.sh_name));
    ASSERT_EQ(rows.size(), table.sh_size / sizes()->sizeof_sym);
    for (unsigned n = 0; n < rows.size(); ++n) {
      SCOPED_TRACE(rows[n].name);
      std::size_t offset = static_cast<std::size_t>(table.sh_offset) + n * sizes()->sizeof_sym;
      Elf_Internal_Sym sym{};
      // The null argument means that no extended index word is at hand. The conversion then
      // succeeds only for symbols whose section index fits the 16-bit field, which the assertion
      // demands of every symbol here.
      ASSERT_TRUE(sizes()->swap_symbol_in(abx, bytes.data() + offset, nullptr, &sym));
      EXPECT_EQ(sym.st_value, rows[n].value);
      EXPECT_EQ(sym.st_size, rows[n].size);
      EXPECT_EQ(ELF_ST_TYPE(sym.st_info), symbol_types.at(rows[n].type));
      EXPECT_EQ(ELF_ST_BIND(sym.st_info), symbol_binds.at(rows[n].bind));
      EXPECT_EQ(ELF_ST_VISIBILITY(sym.st_other), visibilities.at(rows[n].vis));
      EXPECT_EQ(sym.st_shndx, section_index(rows[n].ndx));
      // Section symbols are listed under their section's name.
      bool section_symbol = ELF_ST_TYPE(sym.st_info) == STT_SECTION;
      // Section symbols take their name from the section name table, through the header that
      // st_shndx selects. Other symbols use the string table that the symbol table's sh_link
      // names.
      EXPECT_EQ(section_symbol ? string_at(ehdr.e_shstrndx, section(sym.st_shndx).sh_name)
                               : string_at(table.sh_link, sym.st_name),
                rows[n].name);
      Elf32_External_Sym out;
      sizes()->swap_symbol_out(abx, &sym, &out, nullptr);
      expect_same_bytes(out, offset, "symbol");
    }
  }
  // A shared object has a static and a dynamic symbol table, the other files just the static one.
  EXPECT_EQ(tables, GetParam().has_dynamic ? 2u : 1u);
}

TEST_P(ElfFile, RelocationsMatchTheListingAndConvertBack) {
  unsigned tables = 0;
  for (unsigned i = 1; i < ehdr.e_shnum; ++i) {
    Elf_Internal_Shdr table = section(i);
    bool rela = table.sh_type == SHT_RELA;
    if (table.sh_type != SHT_REL && !rela)
      continue;
    ++tables;
    // The two kinds differ by the addend word: 12 bytes for an entry with it, 8 without.
    unsigned entry = rela ? sizes()->sizeof_rela : sizes()->sizeof_rel;
    const auto &rows = listing.relocs.at(string_at(ehdr.e_shstrndx, table.sh_name));
    ASSERT_EQ(rows.size(), table.sh_size / entry);
    for (unsigned n = 0; n < rows.size(); ++n) {
      SCOPED_TRACE(n);
      std::size_t offset = static_cast<std::size_t>(table.sh_offset) + n * entry;
      // Starts from ones so that a member the conversion fails to set is noticed. This matters
      // most for r_addend, which an SHT_REL record does not hold and the conversion therefore has
      // to clear.
      Elf_Internal_Rela rel{1, 1, 1};
      (rela ? sizes()->swap_reloca_in : sizes()->swap_reloc_in)(abx, bytes.data() + offset, &rel);
      EXPECT_EQ(rel.r_offset, rows[n].offset);
      EXPECT_EQ(rel.r_info, rows[n].info);
      EXPECT_EQ(rows[n].has_addend, rela);
      EXPECT_EQ(static_cast<obx_signed_vma>(rel.r_addend), rows[n].addend);
      // Large enough for the longer kind. The comparison below covers entry bytes, so for the
      // short kind the last four bytes are unused.
      obx_byte out[12];
      (rela ? sizes()->swap_reloca_out : sizes()->swap_reloc_out)(abx, &rel, out);
      EXPECT_EQ(std::memcmp(out, bytes.data() + offset, entry), 0);
    }
  }
  EXPECT_EQ(tables != 0, GetParam().has_relocs);
}

TEST_P(ElfFile, DynamicEntriesMatchTheListingAndConvertBack) {
  unsigned tables = 0;
  for (unsigned i = 1; i < ehdr.e_shnum; ++i) {
    Elf_Internal_Shdr table = section(i);
    if (table.sh_type != SHT_DYNAMIC)
      continue;
    ++tables;
    // The section may be longer than the listing, because the listing ends at the terminating null
    // entry while the linker may leave spare entries after it. Hence less-or-equal here, where the
    // other tests demand equal counts.
    ASSERT_LE(listing.dynamic.size(), table.sh_size / sizes()->sizeof_dyn);
    for (unsigned n = 0; n < table.sh_size / sizes()->sizeof_dyn; ++n) {
      std::size_t offset = static_cast<std::size_t>(table.sh_offset) + n * sizes()->sizeof_dyn;
      Elf_Internal_Dyn dyn{};
      sizes()->swap_dyn_in(abx, bytes.data() + offset, &dyn);
      // Entries beyond the listing are still converted both ways; they just have no row to be
      // compared with.
      if (n < listing.dynamic.size()) {
        EXPECT_EQ(dyn.d_tag, listing.dynamic[n].tag);
        // Rows for which the listing gives no number are compared by tag only.
        if (listing.dynamic[n].has_value) {
          EXPECT_EQ(dyn.d_un.d_val, listing.dynamic[n].value) << "tag " << dyn.d_tag;
        }
      }
      Elf32_External_Dyn out;
      sizes()->swap_dyn_out(abx, &dyn, &out);
      expect_same_bytes(out, offset, "dynamic entry");
    }
  }
  EXPECT_EQ(tables != 0, GetParam().has_dynamic);
}

// The linker's own hash sections place every dynamic symbol by the hashes
// the library computes.
class SharedElfFile : public ElfFile {};

// Looks each dynamic symbol up by name as a loader would, using the library's hash to choose the
// bucket. A wrong hash leads to another chain, where the symbol is normally not found.
TEST_P(SharedElfFile, HashSectionsOfTheLinkerAgreeWithBothHashes) {
  Elf_Internal_Shdr dynsym{}, sysv{}, multiply{};
  for (unsigned i = 1; i < ehdr.e_shnum; ++i) {
    // The conditional selects the variable to assign to. A header of any other type is assigned to
    // itself, which changes nothing, so the three variables stay zero unless their section exists.
    Elf_Internal_Shdr s = section(i);
    (s.sh_type == SHT_DYNSYM ? dynsym : s.sh_type == SHT_HASH ? sysv : s.sh_type == SHT_ZYX_HASH ? multiply : s) = s;
  }
  // A size of zero means the section was not found. Going on would read the file header as a table
  // and could divide by a bucket count of zero.
  ASSERT_NE(dynsym.sh_size, 0u);
  ASSERT_NE(sysv.sh_size, 0u);
  ASSERT_NE(multiply.sh_size, 0u);
  // Reads the n-th 32-bit word of a section in the file's own byte order, so the same code serves
  // both shared objects.
  auto word = [&](const Elf_Internal_Shdr &s, std::size_t n) {
    return obx_get_32(abx, bytes.data() + s.sh_offset + 4 * n);
  };
  // A 32-bit symbol record takes 16 bytes.
  unsigned count = dynsym.sh_size / 16;
  // The first table holds two count words, then nbucket buckets, then one chain word for each
  // symbol. The second has four header words, the bloom filter words, its buckets, and chain words
  // that begin at symbol first_hashed.
  std::uint32_t nbucket = word(sysv, 0), first_hashed = word(multiply, 1), bloom_words = word(multiply, 2);
  std::uint32_t multiply_buckets = word(multiply, 0);
  for (unsigned i = 1; i < count; ++i) {
    Elf_Internal_Sym sym{};
    ASSERT_TRUE(obx_elf32_swap_symbol_in(abx, bytes.data() + dynsym.sh_offset + 16 * i, nullptr, &sym));
    std::string name = string_at(dynsym.sh_link, sym.st_name);
    SCOPED_TRACE(name);
    bool found = false;
    // Bucket and chain words are symbol indices, and 0 ends a chain. With 3 buckets and a hash of
    // 7 the walk starts at word 2 + 1 = 3, and the successor of symbol 5 is in word 2 + 3 + 5 =
    // 10.
    for (std::uint32_t at = word(sysv, 2 + obx_elf_hash(name.c_str()) % nbucket); at != 0 && !found;
         at = word(sysv, 2 + nbucket + at))
      found = at == i;
    EXPECT_TRUE(found);
    // Symbols below first_hashed are left out of the second table and have no chain word;
    // subtracting would wrap for them.
    if (i >= first_hashed) {
      std::uint32_t chain = word(multiply, 4 + bloom_words + multiply_buckets + (i - first_hashed));
      // The low bit of a chain word marks the end of its chain and is not part of the hash, so it
      // is set on both sides. For "a" the hash is 177670, the stored word is 177670 or 177671, and
      // both compare as 177671.
      EXPECT_EQ(chain | 1, static_cast<std::uint32_t>(obx_elf_zyx_hash(name.c_str())) | 1);
    }
  }
}

// Test names may hold only letters, digits and underscores, so "le.rela.o" becomes "le_rela_o".
std::string fixture_name(const testing::TestParamInfo<fixture_kind> &info) {
  std::string name = info.param.suffix;
  for (char &c : name)
    if (c == '.')
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfFile, testing::ValuesIn(fixtures), fixture_name);
INSTANTIATE_TEST_SUITE_P(Fixtures, SharedElfFile, testing::Values(fixtures[4], fixtures[5]), fixture_name);

// ---------------------------------------------------------------- crafted records

class Records : public ScratchDir {
protected:
  // Both descriptors open the same empty file and differ in target alone. That is enough, because
  // the record conversions take their byte order from the descriptor and never look at the file.
  void SetUp() override {
    ScratchDir::SetUp();
    std::string path = write_file("empty", "");
    little = obx_openr(path.c_str(), "elf32-littlearm");
    big = obx_openr(path.c_str(), "elf32-bigarm");
    ASSERT_NE(little, nullptr);
    ASSERT_NE(big, nullptr);
  }
  void TearDown() override {
    obx_close(little);
    obx_close(big);
    ScratchDir::TearDown();
  }
  obx *little = nullptr;
  obx *big = nullptr;
};

TEST_F(Records, TheSameHeaderInEitherByteOrderGivesTheSameHostForm) {
  Elf_Internal_Ehdr host{};
  // The literal is split because the E of ELF would otherwise be taken as a further hex digit of
  // the escape. Both outputs keep this identification, little-endian mark included: the byte order
  // comes from the descriptor and not from these bytes.
  std::memcpy(host.e_ident, "\x7f" "ELF\x01\x01\x01", 7);
  host.e_type = ET_EXEC;
  host.e_machine = EM_ARM;
  host.e_version = 1;
  host.e_entry = 0x80000000;  // no sign extension
  host.e_phoff = 52;
  host.e_shoff = 0x1234;
  host.e_flags = 0x5000200;
  host.e_ehsize = 52;
  host.e_phentsize = 32;
  host.e_phnum = 3;
  host.e_shentsize = 40;
  host.e_shnum = 7;
  host.e_shstrndx = 6;
  Elf32_External_Ehdr le, be;
  elf_swap_ehdr_out(little, &host, &le);
  elf_swap_ehdr_out(big, &host, &be);
  // EM_ARM is 40, or 0x28, so its low byte comes first in one form and last in the other.
  EXPECT_EQ(std::memcmp(le.e_machine, "\x28\x00", 2), 0);
  EXPECT_EQ(std::memcmp(be.e_machine, "\x00\x28", 2), 0);
  EXPECT_EQ(std::memcmp(be.e_flags, "\x05\x00\x02\x00", 4), 0);
  EXPECT_EQ(std::memcmp(le.e_shoff, "\x34\x12\x00\x00", 4), 0);
  Elf_Internal_Ehdr from_le{}, from_be{};
  elf_swap_ehdr_in(little, &le, &from_le);
  elf_swap_ehdr_in(big, &be, &from_be);
  // Compares the structs whole, so a member that gets lost in either direction is found without
  // being listed here.
  EXPECT_EQ(std::memcmp(&from_le, &host, sizeof host), 0);
  EXPECT_EQ(std::memcmp(&from_be, &host, sizeof host), 0);
}

TEST_F(Records, CountsThatDoNotFitAreEscapedInTheFileHeader) {
  struct row {
    unsigned shnum, shstrndx, written_shnum, written_shstrndx;
  };
  // The limit is 0xff00, where the reserved indices begin: 0xfeff is the last count written as it
  // is. From there on the count becomes 0 and the string table index 0xffff. Plain truncation
  // would turn 0x10005 into 5, which looks like a valid index.
  const row rows[] = {
      {0xfeff, 0xfefe, 0xfeff, 0xfefe},
      {0xff00, 0xff00, 0, 0xffff},
      {70000, 0x10005, 0, 0xffff},
  };
  for (const row &r : rows) {
    Elf_Internal_Ehdr host{};
    host.e_shnum = r.shnum;
    host.e_shstrndx = r.shstrndx;
    Elf32_External_Ehdr out;
    elf_swap_ehdr_out(big, &host, &out);
    EXPECT_EQ(obx_getb16(out.e_shnum), r.written_shnum) << r.shnum;
    EXPECT_EQ(obx_getb16(out.e_shstrndx), r.written_shstrndx) << r.shstrndx;
  }
}

TEST_F(Records, EscapedSectionIndicesNeedTheirExtendedWord) {
  for (obx *abx : {little, big}) {
    // The section index 0x12345 needs more than 16 bits. The symbol record then carries the marker
    // SHN_XINDEX, and the full number goes into the separate 32-bit word.
    Elf_Internal_Sym sym{0x80000000, 8, 5, 0x12, 0, 0x12345};
    Elf32_External_Sym ext;
    Elf_External_Sym_Shndx shndx;
    obx_elf32_swap_symbol_out(abx, &sym, &ext, &shndx);
    EXPECT_EQ(obx_h_get_16(abx, ext.st_shndx), SHN_XINDEX);
    EXPECT_EQ(obx_h_get_32(abx, shndx.est_shndx), 0x12345u);
    Elf_Internal_Sym back{};
    ASSERT_TRUE(obx_elf32_swap_symbol_in(abx, &ext, &shndx, &back));
    EXPECT_EQ(std::memcmp(&back, &sym, sizeof sym), 0);
    // With the marker present but no word supplied the real index is unknown, so the conversion
    // has to report failure rather than return the marker as an index.
    EXPECT_FALSE(obx_elf32_swap_symbol_in(abx, &ext, nullptr, &back));

    sym.st_shndx = SHN_ABS;  // reserved indices fit the 16-bit field
    obx_elf32_swap_symbol_out(abx, &sym, &ext, nullptr);
    ASSERT_TRUE(obx_elf32_swap_symbol_in(abx, &ext, nullptr, &back));
    EXPECT_EQ(back.st_shndx, SHN_ABS);
  }
}

TEST_F(Records, AnEscapedIndexWithoutItsWordStopsTheLibrary) {
  Elf_Internal_Sym sym{};
  // The smallest index that no longer fits in 16 bits.
  sym.st_shndx = 0x10000;
  Elf32_External_Sym ext;
  // The call ends the process, so it runs in a child whose exit status and error output are
  // examined. The pattern includes a line number of elfcode.h and has to follow when lines are
  // added or removed above that check.
  EXPECT_EXIT(obx_elf32_swap_symbol_out(little, &sym, &ext, nullptr), testing::ExitedWithCode(1),
              "internal error, aborting at elfcode.h line 221 in obx_elf32_swap_symbol_out");
}

// ---------------------------------------------------------------- writers

// A descriptor being written, with its ELF data and n section headers; the
// pointer table skips the reserved block as recognition makes it.
class Writer : public ScratchDir {
protected:
  // Prepares the descriptor for one test. It appends to slots without clearing it, so it may be
  // called once per test. The target is big-endian, which is why the checks read the file with the
  // big-endian getters.
  void open(unsigned shnum) {
    path = dir + "/out";
    abx = obx_openw(path.c_str(), "elf32-bigarm");
    ASSERT_NE(abx, nullptr);
    ASSERT_TRUE(obx_set_format(abx, obx_object));
    // The vector must have its final size before the loop below takes addresses of its elements.
    // Each header's sh_name is set to its own number, a mark by which the tests recognise it in
    // the file.
    headers.assign(shnum, Elf_Internal_Shdr{});
    for (unsigned i = 0; i < shnum; ++i)
      headers[i].sh_name = i;
    // With exactly 0xff00 sections the last index is 0xfeff, which is still below the reserved
    // block, so the gap is needed only above that.
    bool extended = shnum > SHN_LORESERVE;
    for (unsigned slot = 0; slot < shnum + (extended ? SHN_BAD_GAP : 0); ++slot) {
      // Slots 0xff00 to 0xffff all point at header 0, and the real headers continue behind them:
      // slot 0x10000 holds header 0xff00. For 70000 headers this makes 70256 slots.
      unsigned header = slot < SHN_LORESERVE || !extended ? slot : slot < 0x10000 ? 0 : slot - SHN_BAD_GAP;
      slots.push_back(&headers[header]);
    }
    // The ELF data borrows the array that slots owns, so slots must not grow after this.
    elf_tdata(abx)->elf_sect_ptr = slots.data();
    // Counts slots, the reserved ones included, whereas e_shnum below counts real headers.
    elf_tdata(abx)->num_elf_sections = static_cast<unsigned>(slots.size());
    Elf_Internal_Ehdr *ehdr = elf_elfheader(abx);
    std::memcpy(ehdr->e_ident, "\x7f" "ELF\x01\x02\x01", 7);
    ehdr->e_shnum = shnum;
    // Puts the section table directly behind the 52-byte file header, the position header_word()
    // assumes.
    ehdr->e_shoff = 52;
  }
  // Closed without the writer, which is not part of this layer.
  std::string close() {
    // The file is read back only after closing, when buffered output has reached it. Clearing abx
    // keeps TearDown from closing the descriptor again.
    EXPECT_TRUE(obx_close_all_done(abx));
    abx = nullptr;
    return read_file(path);
  }
  void TearDown() override {
    if (abx != nullptr)
      obx_close_all_done(abx);
    ScratchDir::TearDown();
  }
  // The field argument is a byte offset within the 40-byte header. Index 2 and field 4 read at 52
  // + 80 + 4 = 136, the sh_type of header 2.
  std::uint32_t header_word(const std::string &file, unsigned index, unsigned field) {
    return obx_getb32(file.data() + 52 + index * 40 + field);
  }

  std::string path;
  obx *abx = nullptr;
  std::vector<Elf_Internal_Shdr> headers;
  std::vector<Elf_Internal_Shdr *> slots;
};

TEST_F(Writer, SeventyThousandSectionsEscapeToSectionHeaderZero) {
  open(70000);
  // The first value that must be escaped.
  elf_elfheader(abx)->e_shstrndx = 0xff00;
  ASSERT_TRUE(obx_elf32_write_shdrs_and_ehdr(abx));
  std::string file = close();
  // The size shows that the 256 reserved slots are skipped: the table holds 70000 headers and not
  // 70256.
  ASSERT_EQ(file.size(), 52u + 70000u * 40u);
  EXPECT_EQ(obx_getb16(file.data() + 48), 0u);       // e_shnum
  EXPECT_EQ(obx_getb16(file.data() + 50), 0xffffu);  // e_shstrndx
  EXPECT_EQ(header_word(file, 0, 20), 70000u);       // sh_size of header 0
  EXPECT_EQ(header_word(file, 0, 24), 0xff00u);      // sh_link of header 0
  // The indices lie on both sides of the reserved block, so a writer that shifted the later
  // headers by the gap would be caught.
  for (unsigned index : {1u, 0xfeffu, 0xff00u, 0xffffu, 69999u})
    EXPECT_EQ(header_word(file, index, 0), index);  // sh_name numbers the headers
}

TEST_F(Writer, FewSectionsWriteTheHeaderAndTableAsTheyAre) {
  open(3);
  elf_elfheader(abx)->e_shstrndx = 2;
  headers[1].sh_offset = 0x123456789;  // written in 32 bits
  headers[2].sh_type = SHT_STRTAB;
  ASSERT_TRUE(obx_elf32_write_shdrs_and_ehdr(abx));
  std::string file = close();
  ASSERT_EQ(file.size(), 52u + 3u * 40u);
  EXPECT_EQ(obx_getb16(file.data() + 48), 3u);
  EXPECT_EQ(obx_getb16(file.data() + 50), 2u);
  // A count that fits is left in the file header alone, and sh_size of header 0 stays zero.
  EXPECT_EQ(header_word(file, 0, 20), 0u);
  EXPECT_EQ(header_word(file, 1, 16), 0x23456789u);
  EXPECT_EQ(header_word(file, 2, 4), SHT_STRTAB);
}

TEST_F(Writer, ProgramHeadersAreWrittenInOrderAtThePosition) {
  open(0);
  // The host form keeps the flags second, while the 32-bit file record has them seventh, after the
  // memory size. The expected words below are therefore in another order than these initialisers.
  Elf_Internal_Phdr phdrs[2] = {{PT_LOAD, PF_R | PF_X, 0x1000, 0x8000, 0x40000, 0x100, 0x200, 0x1000},
                                {PT_ARM_EXIDX, PF_R, 0x1100, 0x8100, 0x40100, 8, 8, 4}};
  // The phdr writer starts at the current position, so the test has to move past the space of the
  // file header, which is not written here.
  ASSERT_EQ(obx_seek(abx, 52, SEEK_SET), 0);
  ASSERT_EQ(obx_elf32_write_out_phdrs(abx, phdrs, 2), 0);
  std::string file = close();
  ASSERT_EQ(file.size(), 52u + 64u);
  const std::uint32_t expected[] = {PT_LOAD,      0x1000, 0x8000, 0x40000, 0x100, 0x200, PF_R | PF_X, 0x1000,
                                    PT_ARM_EXIDX, 0x1100, 0x8100, 0x40100, 8,     8,     PF_R,        4};
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(obx_getb32(file.data() + 52 + 4 * i), expected[i]) << i;
}

// The digest sees the header without its table offsets, the program
// headers, then each section header without its offset and its held bytes.
TEST_F(Writer, ChecksumCoversHeadersAndHeldContentsInOrder) {
  // Sets e_shoff to 52. Together with the nonzero e_phoff and sh_offset below, this makes the
  // zeros expected in the digest prove that the offsets were cleared.
  open(2);
  Elf_Internal_Ehdr *ehdr = elf_elfheader(abx);
  ehdr->e_phoff = 52;
  ehdr->e_phnum = 1;
  Elf_Internal_Phdr phdr{PT_LOAD, PF_R, 0, 0x8000, 0x8000, 4, 4, 4};
  elf_tdata(abx)->phdr = &phdr;
  unsigned char contents[] = {1, 2, 3, 4, 5};
  headers[1].sh_offset = 0x200;
  headers[1].sh_size = 5;
  headers[1].contents = contents;
  std::string digest;
  // Captures nothing so that it can be passed as a plain function pointer; the string to collect
  // into travels through the argument pointer. Keeping the bytes instead of hashing them lets the
  // test inspect their order.
  auto process = [](const void *data, std::size_t size, void *argument) {
    static_cast<std::string *>(argument)->append(static_cast<const char *>(data), size);
  };
  ASSERT_TRUE(obx_elf32_checksum_contents(abx, process, &digest));
  // The section headers start at 52 + 32 = 84 and 124, and the held bytes follow at 164. Header 0
  // has no contents and adds only its 40 bytes.
  ASSERT_EQ(digest.size(), 52u + 32u + 40u + 40u + 5u);
  EXPECT_EQ(obx_getb32(digest.data() + 28), 0u);  // e_phoff
  EXPECT_EQ(obx_getb32(digest.data() + 32), 0u);  // e_shoff
  EXPECT_EQ(obx_getb32(digest.data() + 52 + 8), 0x8000u);
  EXPECT_EQ(obx_getb32(digest.data() + 84 + 40), 1u);       // second header's sh_name
  EXPECT_EQ(obx_getb32(digest.data() + 84 + 40 + 16), 0u);  // its sh_offset
  EXPECT_EQ(digest.substr(164), std::string("\1\2\3\4\5"));
}

TEST(ElfHash, EmptyAndKnownNames) {
  struct row {
    const char *name;
    unsigned long sysv, multiply;
  };
  // For "ab" the first hash shifts by four bits and adds: 0x61 * 16 + 0x62 = 0x672. The second
  // starts at 5381 and multiplies by 33 before adding each character, so an empty name leaves
  // 5381.
  const row rows[] = {
      {"", 0, 5381},
      {"a", 0x61, 5381 * 33 + 'a'},
      {"ab", 0x672, (5381 * 33 + 'a') * 33 + 'b'},
  };
  for (const row &r : rows) {
    EXPECT_EQ(obx_elf_hash(r.name), r.sysv) << r.name;
    EXPECT_EQ(obx_elf_zyx_hash(r.name), r.multiply) << r.name;
  }
  // Long names fold the top nibble back and wrap in 32 bits.
  EXPECT_LE(obx_elf_hash("a_rather_long_symbol_name_that_overflows"), 0x0fffffffu);
  // The return type may be wider than 32 bits, so the bound checks that the excess is really cut
  // off.
  EXPECT_LE(obx_elf_zyx_hash("a_rather_long_symbol_name_that_overflows"), 0xffffffffu);
}

}  // namespace
