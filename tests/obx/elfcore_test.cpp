// ELF core files made by yaml2obj-19 in both byte orders, read through the
// core check of the ELF vectors: the sections of the program headers, the
// pseudo sections of the notes of every owner where llvm-readelf-19 places
// their descriptors, the failing command and signal, the executable match,
// and notes, segments and tables that do not fit; and notes written as
// the segment holds them.
#include "elf-obx.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace obxlib;

namespace {

// One note as the tests describe it. make_core spells it out in YAML, desc_positions computes
// where its descriptor lands, and the writing tests hand it to the note writer. Because the name
// lacks its NUL, code that needs the size in the file has to add one.
struct note {
  std::string name;  // without its NUL
  unsigned type;
  std::string desc;  // raw bytes
};

// A descriptor of size bytes with numbers of 2 or 4 bytes put at offsets
// in the file's byte order, and text copied at others.
struct desc_builder {
  // Set once at construction, so every num of a builder uses the same byte order. The bytes start
  // as zeros, and fields that are never put stay zero.
  bool big;
  std::string bytes;
  desc_builder(bool big_endian, std::size_t size) : big(big_endian), bytes(size, '\0') {}
  // Byte i of the value, counted from the least significant, goes to at + i in a little-endian
  // file and to at + width - 1 - i in a big-endian one. For num(12, 2, 11) the 0x0b lands at 12 or
  // at 13. Nothing checks the range: at + width must stay within the size given to the
  // constructor.
  desc_builder &num(std::size_t at, unsigned width, std::uint32_t value) {
    for (unsigned i = 0; i < width; ++i)
      bytes[at + (big ? width - 1 - i : i)] = static_cast<char>(value >> (8 * i));
    return *this;
  }
  // Replaces as many bytes as it copies, so the descriptor keeps its size as long as the text fits
  // behind at. No NUL is written: the zero fill after the text ends the string.
  desc_builder &text(std::size_t at, const std::string &s) {
    bytes.replace(at, s.size(), s);
    return *this;
  }
};

// Serves both the Desc fields of the YAML and the comparisons of raw bytes, where a mismatch then
// prints readably. The loop variable is unsigned so that a byte such as 0xff is not sign-extended
// before it is formatted.
std::string hex(const std::string &bytes) {
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

// Rounds up to a multiple of 4, the padding of note names and descriptors here: 5 gives 8, 8 stays
// 8 and 0 stays 0.
std::size_t round4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The part of a section the tests compare, copied out of the library's list so that whole lists
// can be checked with one EXPECT_EQ.
struct section_fact {
  std::string name;
  unsigned size;
  long filepos;  // from the file's start
  unsigned power;
};

// Builds cores with yaml2obj-19, opens them and keeps what must outlive a test's body. Expected
// file positions come from llvm-readelf-19 and from the note layout rather than from the library
// under test.
class ElfCore : public ScratchDir {
protected:
  void TearDown() override {
    // Closes everything open_core handed out before the base class's teardown runs, so tests must
    // not close those objects themselves.
    for (obx *abx : opened)
      obx_close(abx);
    ScratchDir::TearDown();
  }

  // Makes a core of the notes (one PT_NOTE) and one writable PT_LOAD of
  // 0x1000 bytes in the file and 0x3000 in memory; answers its path.
  std::string make_core(const std::string &name, bool big, const std::vector<note> &notes,
                        const std::string &load_align = "0x1000") {
    // PT_NOTE is the first program header, so its entry directly follows the 52-byte ELF header;
    // the test that patches p_filesz relies on that order. The load segment takes its file size
    // from .data and has a larger MemSize, which makes the reader split it into load1a and load1b.
    std::string yaml = std::string("--- !ELF\nFileHeader:\n  Class: ELFCLASS32\n  Data: ") +
                       (big ? "ELFDATA2MSB" : "ELFDATA2LSB") +
                       "\n  Type: ET_CORE\n  Machine: EM_ARM\nProgramHeaders:\n"
                       "  - Type: PT_NOTE\n    FirstSec: .note\n    LastSec: .note\n"
                       "  - Type: PT_LOAD\n    Flags: [ PF_R, PF_W ]\n    VAddr: 0x8000\n"
                       "    FirstSec: .data\n    LastSec: .data\n    MemSize: 0x3000\n    Align: " +
                       load_align +
                       "\nSections:\n  - Name: .note\n    Type: SHT_NOTE\n    AddressAlign: 4\n    Notes:\n";
    // The type is written in decimal and the descriptor as hex digits, so any byte value survives
    // the YAML. With no notes the list simply stays empty.
    for (const note &n : notes)
      yaml += "      - Name: '" + n.name + "'\n        Type: " + std::to_string(n.type) + "\n        Desc: '" +
              hex(n.desc) + "'\n";
    // The alignment puts .data at file offset 0x1000 as long as the headers and notes end before
    // it. The expected positions of load1a and load1b depend on this, so the notes of a test have
    // to stay below one page in total.
    yaml += "  - Name: .data\n    Type: SHT_PROGBITS\n    Flags: [ SHF_ALLOC, SHF_WRITE ]\n"
            "    AddressAlign: 0x1000\n    Size: 0x1000\n";
    write_file(name + ".yaml", yaml);
    std::string path = dir + "/" + name;
    EXPECT_EQ(std::system(("yaml2obj-19 " + path + ".yaml -o " + path).c_str()), 0);
    return path;
  }

  // The PT_NOTE's file offset as llvm-readelf-19 -l shows it.
  long note_offset(const std::string &path) {
    std::string listing = dir + "/phdrs";
    EXPECT_EQ(std::system(("llvm-readelf-19 -l -n " + path + " > " + listing).c_str()), 0);
    std::string text = read_file(listing);
    // The first column after the type is the offset. The 7 added below is the length of the
    // searched text, and strtol skips the blanks and accepts the 0x prefix.
    std::size_t at = text.find("  NOTE ");
    EXPECT_NE(at, std::string::npos);
    return std::strtol(text.c_str() + at + 7, nullptr, 16);
  }

  // The file positions of the notes' descriptors.
  static std::vector<long> desc_positions(long base, const std::vector<note> &notes) {
    // Each note is a 12-byte header, the name with its NUL padded to 4, then the descriptor padded
    // to 4. For "CORE" with 148 bytes the descriptor starts at base + 12 + 8 = base + 20, and the
    // next note at base + 168.
    std::vector<long> positions;
    for (const note &n : notes) {
      long desc = base + 12 + static_cast<long>(round4(n.name.size() + 1));
      positions.push_back(desc);
      base = desc + static_cast<long>(round4(n.desc.size()));
    }
    return positions;
  }

  // Opens a file without naming a target vector, which leaves the choice to the obx_check_format
  // call that each test makes next. It is used for plain objects as well as cores.
  obx *open_core(const std::string &path) {
    obx *abx = obx_openr(paths.emplace_back(path).c_str(), nullptr);
    EXPECT_NE(abx, nullptr);
    opened.push_back(abx);
    return abx;
  }

  // Keeps the order of the section list, so a comparison with an expected vector also checks the
  // order in which the reader made the sections.
  static std::vector<section_fact> sections_of(obx *abx) {
    std::vector<section_fact> facts;
    for (asection *s = abx->sections; s != nullptr; s = s->next)
      facts.push_back({s->name, s->size, static_cast<long>(s->filepos), s->alignment_power});
    return facts;
  }

  std::vector<obx *> opened;
  // A deque leaves its existing strings in place when it grows at the end, so the c_str() pointers
  // given to obx_openr and obx_openw stay valid until the fixture goes. A vector could move short
  // strings together with their characters.
  std::deque<std::string> paths;
};

// Lets gtest compare vectors of facts element by element.
bool operator==(const section_fact &a, const section_fact &b) {
  return a.name == b.name && a.size == b.size && a.filepos == b.filepos && a.power == b.power;
}

// gtest finds this through the argument's namespace and prints a mismatching section as text
// instead of as raw bytes.
void PrintTo(const section_fact &f, std::ostream *out) {
  *out << f.name << " size " << f.size << " at " << f.filepos << " power " << f.power;
}

// ---------------------------------------------------------------- Linux notes

std::vector<note> linux_notes(bool big) {
  // The signal is a 2-byte number at 12 and the process id a 4-byte one at 24. The 18 registers
  // fill 72 bytes from offset 72, which is why .reg is expected with size 72 at the descriptor's
  // start plus 72. Register r holds 0x1000 + r, so a wrong offset or byte order shows in its
  // value.
  desc_builder prstatus(big, 148);
  prstatus.num(12, 2, 11).num(24, 4, 100);
  for (unsigned r = 0; r < 18; ++r)
    prstatus.num(72 + 4 * r, 4, 0x1000 + r);
  // The program name sits at 28 and the command line at 44. The command ends in a blank on
  // purpose: the readers below expect "prog -x", without it.
  desc_builder psinfo(big, 124);
  psinfo.text(28, "prog").text(44, "prog -x ");
  // Every descriptor size is a multiple of 4, so no padding follows the last one and its end is
  // also the segment's end. The remaining notes are filled with a distinct byte each, which tells
  // them apart in a dump. The psinfo note makes no section; it supplies the program and the
  // command.
  return {
      {"CORE", 1, prstatus.bytes},
      {"CORE", 2, std::string(116, '\x22')},
      {"CORE", 3, psinfo.bytes},
      {"CORE", 6, std::string(64, '\x66')},
      {"LINUX", 0x46e62b7f, std::string(12, '\x77')},
      {"LINUX", 0x100, std::string(16, '\x55')},
  };
}

TEST_F(ElfCore, ReadsTheSegmentsAndTheLinuxNotesOfBothByteOrders) {
  for (bool big : {false, true}) {
    std::vector<note> notes = linux_notes(big);
    std::string path = make_core(big ? "be.core" : "le.core", big, notes);
    obx *core = open_core(path);
    ASSERT_TRUE(obx_check_format(core, obx_core)) << obx_errmsg(obx_get_error());
    EXPECT_STREQ(core->xvec->name, big ? "elf32-bigarm" : "elf32-littlearm");

    long base = note_offset(path);
    std::vector<long> at = desc_positions(base, notes);
    // The note segment ends with the last descriptor, 16 bytes long, hence the size of note0.
    // Register notes give a section named with the process id and then a plain one at the same
    // place, while .auxv has just the plain name. The segment alignment 0x1000 gives power 12, and
    // the notes' alignment of 4 gives power 2.
    const std::vector<section_fact> expected = {
        {"note0", static_cast<unsigned>(at.back() + 16 - base), base, 2},
        {".reg/100", 72, at[0] + 72, 2},
        {".reg", 72, at[0] + 72, 2},
        {".reg2/100", 116, at[1], 2},
        {".reg2", 116, at[1], 2},
        {".auxv", 64, at[3], 2},
        {".reg-xfp/100", 12, at[4], 2},
        {".reg-xfp", 12, at[4], 2},
        {".reg-ppc-vmx/100", 16, at[5], 2},
        {".reg-ppc-vmx", 16, at[5], 2},
        {"load1a", 0x1000, 0x1000, 12},
        {"load1b", 0, 0x2000, 12},
    };
    EXPECT_EQ(sections_of(core), expected) << (big ? "big" : "little");
    asection *load = obx_get_section_by_name(core, "load1a");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->vma, 0x8000u);
    EXPECT_EQ(load->flags, OBX_SECT_HAS_CONTENTS | OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE);
    // The second part of the split segment starts where the file's bytes end: 0x8000 + 0x1000 =
    // 0x9000. It has neither the contents flag nor the loadable flag.
    EXPECT_EQ(obx_get_section_by_name(core, "load1b")->vma, 0x9000u);
    EXPECT_EQ(obx_get_section_by_name(core, "load1b")->flags, OBX_SECT_ALLOCATE);

    // The registers read where the descriptor keeps them.
    std::uint8_t r0[4];
    ASSERT_TRUE(obx_get_section_contents(core, obx_get_section_by_name(core, ".reg"), r0, 0, 4));
    // The first register is 0x1000, stored as 00 10 00 00 in the little-endian core and as 00 00
    // 10 00 in the big-endian one. The contents come back in file order, so the two low bytes are
    // looked up from opposite ends.
    EXPECT_EQ(big ? r0[3] : r0[0], 0x00);
    EXPECT_EQ(big ? r0[2] : r0[1], 0x10);

    // Asked through the core's vector, as a caller of the library would; the signal and the pid
    // come from the prstatus note, the command and the program name from psinfo.
    EXPECT_EQ(OBX_SEND(core, _core_file_failing_signal, (core)), 11);
    EXPECT_STREQ(OBX_SEND(core, _core_file_failing_command, (core)), "prog -x");
    EXPECT_EQ(elf_tdata(core)->core_pid, 100);
    EXPECT_STREQ(elf_tdata(core)->core_program, "prog");
  }
}

// ---------------------------------------------------------------- writing notes

// Notes written one after another are the bytes yaml2obj-19 lays out for
// the same notes in the core's PT_NOTE segment, in the core's byte order.
TEST_F(ElfCore, WrittenNotesAreTheSegmentsBytes) {
  for (bool big : {false, true}) {
    std::vector<note> notes = linux_notes(big);
    std::string path = make_core(big ? "be.core" : "le.core", big, notes);
    obx *core = open_core(path);
    ASSERT_TRUE(obx_check_format(core, obx_core));

    // The writer starts from a null buffer and size 0. Each call returns the buffer to pass to the
    // next one and advances size, so both have to be carried through the loop.
    char *buf = nullptr;
    std::size_t size = 0;
    for (const note &n : notes) {
      const char *data = n.desc.data();
      // The three dedicated writers get no name and no type and must supply both themselves.
      // Comparing with the file therefore checks their choice as well as the layout; the other
      // notes pass their own name and type.
      if (n.type == NT_FPREGSET)
        buf = elfcore_write_prfpreg(core, buf, &size, data, n.desc.size());
      else if (n.type == NT_PRXFPREG)
        buf = elfcore_write_prxfpreg(core, buf, &size, data, n.desc.size());
      else if (n.type == NT_PPC_VMX)
        buf = elfcore_write_ppc_vmx(core, buf, &size, data, n.desc.size());
      else
        buf = elfcore_write_note(core, buf, &size, n.name.c_str(), static_cast<int>(n.type), data, n.desc.size());
      ASSERT_NE(buf, nullptr);
    }
    // Copies the notes out first, because the buffer belongs to the caller and is released with
    // free right after.
    std::string written(buf, size);
    std::free(buf);
    std::string file = read_file(path);
    long base = note_offset(path);
    EXPECT_EQ(hex(written), hex(file.substr(static_cast<std::size_t>(base), size))) << (big ? "big" : "little");
  }
}

TEST_F(ElfCore, ANoteTakesItsHeaderAndItsPaddedNameAndData) {
  std::string path = make_core("le.core", false, {});
  obx *core = open_core(path);
  ASSERT_TRUE(obx_check_format(core, obx_core));
  char *buf = nullptr;
  std::size_t size = 0;
  buf = elfcore_write_note(core, buf, &size, "CORE", 1, "0123456789", 10);
  ASSERT_NE(buf, nullptr);
  // The header takes 12 bytes, "CORE" with its NUL 5 padded to 8, and the 10 data bytes are padded
  // to 12.
  EXPECT_EQ(size, 32u) << "12 + 8 + 12";
  // Without a name: the header, then the data padded.
  buf = elfcore_write_note(core, buf, &size, nullptr, 7, "ab", 2);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 32u + 16u);
  // Name size 0, data size 2 and type 7 as little-endian words, then "ab" with two bytes of
  // padding: 12 + 4 = 16 bytes.
  EXPECT_EQ(hex(std::string(buf + 32, 16)), "000000000200000007000000" "61620000");
  // A note whose size the header's word cannot hold is refused, and the
  // buffer stays the caller's as it was.
  char *same = elfcore_write_note(core, buf, &size, "CORE", 1, "x", std::size_t{1} << 32);
  EXPECT_EQ(same, nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_file_too_big);
  EXPECT_EQ(size, 48u);
  // The first note's name, right behind its 12-byte header, shows that the old contents survived
  // the refused call.
  EXPECT_EQ(std::string(buf + 12, 5), std::string("CORE\0", 5));
  std::free(buf);
}

// ---------------------------------------------------------------- writing cores

// A core written through the library (its notes made by the note writer, a
// note segment and a load segment recorded) reads back through the core
// check with the notes' pseudo sections and facts, and llvm-readelf-19 lists
// its segments and notes.
TEST_F(ElfCore, AWrittenCoreReadsBackWithItsNotesAndSegments) {
  for (bool big : {false, true}) {
    const std::string path = dir + (big ? "/written_be.core" : "/written_le.core");
    // Opened directly and not through open_core, since the test closes this object itself to
    // finish the file; in the opened list it would be closed a second time by TearDown.
    obx *out = obx_openw(paths.emplace_back(path).c_str(), big ? "elf32-bigarm" : "elf32-littlearm");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(obx_set_format(out, obx_core));
    ASSERT_TRUE(obx_set_arch_mach(out, obx_arch_arm, 0));

    std::vector<note> notes = linux_notes(big);
    char *buf = nullptr;
    std::size_t size = 0;
    for (const note &n : notes) {
      // The notes are made before the sections because the size of the note section is the final
      // size of this buffer. All of them take the general writer here, the dedicated ones being
      // covered above.
      buf = elfcore_write_note(out, buf, &size, n.name.c_str(), static_cast<int>(n.type), n.desc.data(),
                               n.desc.size());
      ASSERT_NE(buf, nullptr);
    }
    // The note section is not allocated: it has contents in the file but no place in memory. The
    // load section is allocated and loadable and gets an address below.
    asection *note_sec = obx_make_section_with_flags(out, "note0", OBX_SECT_HAS_CONTENTS | OBX_SECT_READ_ONLY);
    asection *load = obx_make_section_with_flags(out, "load1",
                                                 OBX_SECT_HAS_CONTENTS | OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE);
    ASSERT_NE(note_sec, nullptr);
    ASSERT_NE(load, nullptr);
    note_sec->alignment_power = 2;
    load->vma = load->lma = 0x8000;
    load->alignment_power = 12;
    ASSERT_TRUE(obx_set_section_size(out, note_sec, size));
    ASSERT_TRUE(obx_set_section_size(out, load, 0x1000));
    asection *note_list[] = {note_sec};
    asection *load_list[] = {load};
    // One section per segment. The load segment is given its flags, read and write, explicitly;
    // the note segment passes FALSE and 0 in their place.
    ASSERT_TRUE(obx_record_phdr(out, PT_NOTE, FALSE, 0, FALSE, 0, FALSE, FALSE, 1, note_list));
    ASSERT_TRUE(obx_record_phdr(out, PT_LOAD, TRUE, PF_R | PF_W, FALSE, 0, FALSE, FALSE, 1, load_list));
    const std::string memory(0x1000, '\x5a');
    ASSERT_TRUE(obx_set_section_contents(out, note_sec, buf, 0, size));
    ASSERT_TRUE(obx_set_section_contents(out, load, memory.data(), 0, memory.size()));
    std::free(buf);
    ASSERT_TRUE(obx_close(out)) << obx_errmsg(obx_get_error());

    // llvm-readelf-19 finds a core with both segments and every note.
    const std::string listing = dir + "/listing";
    // Standard error goes into the listing too, so that the check for "warning" below also sees
    // complaints about a malformed file.
    ASSERT_EQ(std::system(("llvm-readelf-19 -h -l -n " + path + " > " + listing + " 2>&1").c_str()), 0);
    const std::string text = read_file(listing);
    EXPECT_NE(text.find("CORE (Core file)"), std::string::npos) << text;
    EXPECT_NE(text.find("  NOTE "), std::string::npos) << text;
    EXPECT_NE(text.find("  LOAD "), std::string::npos) << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    for (const char *kind : {"NT_PRSTATUS", "NT_FPREGSET", "NT_PRPSINFO", "NT_AUXV"})
      EXPECT_NE(text.find(kind), std::string::npos) << kind << "\n" << text;

    obx *core = open_core(path);
    ASSERT_TRUE(obx_check_format(core, obx_core)) << obx_errmsg(obx_get_error());
    long base = note_offset(path);
    std::vector<long> at = desc_positions(base, notes);
    // Positions are computed again from the written file's own note offset, since the library's
    // layout need not match that of yaml2obj-19.
    for (const section_fact &f : std::vector<section_fact>{
             {".reg", 72, at[0] + 72, 2}, {".reg2", 116, at[1], 2}, {".auxv", 64, at[3], 2}}) {
      asection *sect = obx_get_section_by_name(core, f.name.c_str());
      ASSERT_NE(sect, nullptr) << f.name;
      // The outer parentheses keep the commas inside the braces from being taken as separators of
      // the macro's arguments.
      EXPECT_EQ((section_fact{sect->name, static_cast<unsigned>(sect->size), static_cast<long>(sect->filepos),
                              sect->alignment_power}),
                f);
    }
    // The name has no letter suffix this time: the segment is as large in the file as in memory,
    // so the reader does not split it.
    asection *back = obx_get_section_by_name(core, "load1");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->vma, 0x8000u);
    EXPECT_EQ(back->size, 0x1000u);
    std::string contents(0x1000, '\0');
    ASSERT_TRUE(obx_get_section_contents(core, back, contents.data(), 0, contents.size()));
    EXPECT_EQ(contents, memory);
    EXPECT_EQ(OBX_SEND(core, _core_file_failing_signal, (core)), 11);
    EXPECT_STREQ(OBX_SEND(core, _core_file_failing_command, (core)), "prog -x");
    EXPECT_EQ(elf_tdata(core)->core_pid, 100);
  }
}

TEST_F(ElfCore, MatchesAnExecutableOfItsProgramsNameAndVector) {
  std::string path = make_core("le.core", false, linux_notes(false));
  obx *core = open_core(path);
  ASSERT_TRUE(obx_check_format(core, obx_core));
  std::filesystem::create_directories(dir + "/usr/bin");
  const std::string object = std::string(ARM_PROGRAM_DIR) + "/archive/";
  // The files prog and other are copies of the same little-endian object, so nothing but the file
  // name can decide between them: the psinfo note names the program "prog". The third file has the
  // other byte order and therefore another vector.
  std::filesystem::copy_file(object + "le/first.o", dir + "/usr/bin/prog");
  std::filesystem::copy_file(object + "le/first.o", dir + "/usr/bin/other");
  std::filesystem::copy_file(object + "be/first.o", dir + "/usr/bin/big");
  struct match_case {
    const char *file;
    bool matches;
  };
  for (const match_case &c : {match_case{"prog", true}, match_case{"other", false}, match_case{"big", false}}) {
    obx *exec = open_core(dir + "/usr/bin/" + c.file);
    ASSERT_TRUE(obx_check_format(exec, obx_object)) << c.file;
    // Cleared so that the error checked below can come from nothing but the match itself, not from
    // an earlier call.
    obx_set_error(obx_error_no_error);
    EXPECT_EQ(OBX_SEND(core, _core_file_matches_executable_p, (core, exec)) != 0, c.matches) << c.file;
    if (exec->xvec != core->xvec) {
      EXPECT_EQ(obx_get_error(), obx_error_system_call);
    }
  }
}

// ---------------------------------------------------------------- other owners

struct owner_case {
  // One owner's notes and what the reader should make of them. The notes come from a function
  // because their numbers depend on the byte order, and each case runs in both.
  const char *what;
  std::vector<note> (*notes)(bool big);
  // Expected pseudo sections: name, size, index of the note whose
  // descriptor they start, offset in it.
  std::vector<std::tuple<std::string, unsigned, int, long>> sections;
  // The signal, pid and command expected in the core's data once all the notes are read; "(none)"
  // stands for a command that stayed null.
  int signal;
  int pid;
  const char *command;
};

std::vector<note> netbsd_notes(bool big) {
  // Signal at 8, pid at 0x50 and command at 0x7c of a 0x9c-byte descriptor. The second procinfo is
  // two bytes shorter and carries signal 9: the expected signal stays 6, which shows that the
  // short one was passed over.
  desc_builder procinfo(big, 0x9c);
  procinfo.num(8, 4, 6).num(0x50, 4, 77).text(0x7c, "netbsdcommand");
  desc_builder short_procinfo(big, 0x9a);
  short_procinfo.num(8, 4, 9);
  // The number after @ is a thread. Its sections are named with the pid plus the thread shifted
  // left by 16: 77 + 5 * 65536 = 327757. Types 33 and 35 become .reg and .reg2, and type 31 makes
  // no section.
  return {{"NetBSD-CORE", 1, procinfo.bytes},
          {"NetBSD-CORE", 1, short_procinfo.bytes},
          {"NetBSD-CORE@5", 33, std::string(16, '\x33')},
          {"NetBSD-CORE@5", 35, std::string(8, '\x35')},
          {"NetBSD-CORE@5", 31, std::string(4, '\x31')}};
}

std::vector<note> qnx_notes(bool big) {
  // Pid at 0, thread at 4, and a word at 8 that is 0x80 for thread 3 alone. In the expected list
  // only thread 3 gets the plain section names besides the numbered ones.
  desc_builder status(big, 16);
  status.num(0, 4, 9).num(4, 4, 3).num(8, 4, 0x80);
  desc_builder other_thread(big, 16);
  other_thread.num(0, 4, 9).num(4, 4, 4).num(14, 2, 0);
  desc_builder short_status(big, 15);
  short_status.num(0, 4, 1).num(4, 4, 1);
  // Register notes have no thread number of their own: they take that of the status note before
  // them, giving .reg/3 and .reg2/4, so the order here matters. The last status is 15 bytes, one
  // short, and its pid 1 must not replace 9.
  return {{"QNX", 7, std::string(8, '\x07')},   {"QNX", 8, status.bytes},
          {"QNX", 9, std::string(20, '\x09')},  {"QNX", 8, other_thread.bytes},
          {"QNX", 10, std::string(12, '\x0a')}, {"QNX", 8, short_status.bytes}};
}

std::vector<note> spu_win32_notes(bool big) {
  // The first word selects the kind of record. Kind 1 gives pid 55 and signal 4; kind 2 gives
  // thread 7, whose registers start at 12 and so take 728 - 12 = 716 bytes; kind 3 gives a module
  // named after its address, 00000abc.
  desc_builder pstatus(big, 728);
  pstatus.num(0, 4, 1).num(8, 4, 55).num(12, 4, 4);
  desc_builder thread(big, 728);
  thread.num(0, 4, 2).num(8, 4, 7);
  desc_builder module(big, 728);
  module.num(0, 4, 3).num(4, 4, 0xabc);
  // The "SP" note comes before the one that carries the pid, which is why its section is expected
  // as .reg2/0. The last note, with 700 bytes, makes no section.
  return {{"SPU/3/regs", 1, std::string(10, '\x01')},
          {"SP", 2, std::string(8, '\x02')},  // too short a name for "SPU/": a generic note
          {"win32", 18, pstatus.bytes},
          {"win32", 18, thread.bytes},
          {"win32", 18, module.bytes},
          {"win32", 18, std::string(700, '\0')}};
}

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class Owners : public ElfCore, public testing::WithParamInterface<owner_case> {};

TEST_P(Owners, MakeTheirPseudoSectionsAndPassOverNotesTooShortForTheirFields) {
  const owner_case &c = GetParam();
  for (bool big : {false, true}) {
    std::vector<note> notes = c.notes(big);
    std::string path = make_core(big ? "be.core" : "le.core", big, notes);
    obx *core = open_core(path);
    ASSERT_TRUE(obx_check_format(core, obx_core)) << obx_errmsg(obx_get_error());
    std::vector<long> at = desc_positions(note_offset(path), notes);
    std::vector<std::pair<std::string, unsigned>> got, expected;
    std::vector<long> got_pos, expected_pos;
    for (asection *s = core->sections; s != nullptr; s = s->next) {
      // Skips the sections of the segments themselves. The NetBSD sections whose names contain
      // "note" start with a dot and are kept.
      if (std::strncmp(s->name, "note", 4) == 0 || std::strncmp(s->name, "load", 4) == 0)
        continue;
      got.emplace_back(s->name, s->size);
      got_pos.push_back(static_cast<long>(s->filepos));
    }
    // Turns a note's index and an offset into a file position, so the tables need no absolute
    // numbers: index 3 with offset 12 is 12 bytes into the fourth note's descriptor.
    for (const auto &[name, size, index, offset] : c.sections) {
      expected.emplace_back(name, size);
      expected_pos.push_back(at[static_cast<std::size_t>(index)] + offset);
    }
    EXPECT_EQ(got, expected) << c.what << (big ? " big" : " little");
    EXPECT_EQ(got_pos, expected_pos) << c.what << (big ? " big" : " little");
    EXPECT_EQ(elf_tdata(core)->core_signal, c.signal) << c.what;
    EXPECT_EQ(elf_tdata(core)->core_pid, c.pid) << c.what;
    const char *command = elf_tdata(core)->core_command;
    EXPECT_STREQ(command != nullptr ? command : "(none)", c.command) << c.what;
  }
}

// Both names of a section are listed where the reader makes both, numbered first. The tests are
// named by index because the owners' labels contain blanks, which gtest does not allow in a test
// name.
INSTANTIATE_TEST_SUITE_P(
    Notes, Owners,
    testing::Values(
        owner_case{"NetBSD",
                   netbsd_notes,
                   {{".note.netbsdcore.procinfo/77", 0x9c, 0, 0},
                    {".note.netbsdcore.procinfo", 0x9c, 0, 0},
                    {".reg/327757", 16, 2, 0},
                    {".reg", 16, 2, 0},
                    {".reg2/327757", 8, 3, 0},
                    {".reg2", 8, 3, 0}},
                   6,
                   77,
                   "netbsdcommand"},
        owner_case{"QNX",
                   qnx_notes,
                   {{".qnx_core_info/0", 8, 0, 0},
                    {".qnx_core_info", 8, 0, 0},
                    {".qnx_core_status/3", 16, 1, 0},
                    {".qnx_core_status", 16, 1, 0},
                    {".reg/3", 20, 2, 0},
                    {".reg", 20, 2, 0},
                    {".qnx_core_status/4", 16, 3, 0},
                    {".reg2/4", 12, 4, 0}},
                   0,
                   9,
                   "(none)"},
        owner_case{"SPU and win32",
                   spu_win32_notes,
                   {{"SPU/3/regs", 10, 0, 0},
                    {".reg2/0", 8, 1, 0},
                    {".reg2", 8, 1, 0},
                    {".reg/7", 716, 3, 12},
                    {".reg", 716, 3, 12},
                    {".module/00000abc", 728, 4, 0}},
                   4,
                   55,
                   "(none)"}),
    [](const testing::TestParamInfo<owner_case> &info) { return std::to_string(info.index); });

// ---------------------------------------------------------------- refusals

TEST_F(ElfCore, AnObjectIsNoCoreAndACoreIsNoObject) {
  obx *object = open_core(std::string(ARM_PROGRAM_DIR) + "/archive/le/first.o");
  EXPECT_FALSE(obx_check_format(object, obx_core));
  // A failed check must leave the format unknown, so that the same object can be checked for
  // another format, as the core below is.
  EXPECT_EQ(object->format, obx_unknown);
  obx *core = open_core(make_core("le.core", false, linux_notes(false)));
  EXPECT_FALSE(obx_check_format(core, obx_object));
  EXPECT_TRUE(obx_check_format(core, obx_core));
}

TEST_F(ElfCore, AZeroAlignmentGivesPowerZero) {
  // An alignment of 0 has no logarithm, and the reader is expected to treat it as no alignment
  // instead of failing.
  obx *core = open_core(make_core("le.core", false, {{"CORE", 6, std::string(8, '\0')}}, "0"));
  ASSERT_TRUE(obx_check_format(core, obx_core)) << obx_errmsg(obx_get_error());
  EXPECT_EQ(obx_get_section_by_name(core, "load1a")->alignment_power, 0u);
}

// Patches a 32-bit field of the file in its byte order.
void patch32(const std::string &path, long at, std::uint32_t value, bool big) {
  // Opens for update without truncating, so just the four bytes at the offset change and the file
  // keeps its length.
  std::FILE *f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  unsigned char bytes[4];
  for (unsigned i = 0; i < 4; ++i)
    bytes[big ? 3 - i : i] = static_cast<unsigned char>(value >> (8 * i));
  std::fseek(f, at, SEEK_SET);
  std::fwrite(bytes, 1, 4, f);
  std::fclose(f);
}

TEST_F(ElfCore, TablesAndSegmentsBeyondTheFileAreTruncatedInput) {
  struct patch_case {
    const char *what;
    long at;  // in the file
    // Two values are needed where the word covers two 16-bit fields: 0xffff0020 written
    // little-endian and 0x0020ffff written big-endian both give an entry size of 32 and a count of
    // 0xffff. Such a table would take 65535 * 32 = 2097120 bytes, far more than the file has.
    std::uint32_t little, big;  // the word in each byte order
  };
  // The PT_NOTE's p_filesz is at 52 + 16; e_phentsize (32) and e_phnum
  // share the word at 42.
  const patch_case cases[] = {
      {"a note segment past the end", 52 + 16, 0x7ffffff0, 0x7ffffff0},
      {"a program-header table past the end", 42, 0xffff0020, 0x0020ffff},
  };
  for (bool big : {false, true}) {
    for (const patch_case &c : cases) {
      std::string path = make_core("bad.core", big, linux_notes(big));
      patch32(path, c.at, big ? c.big : c.little, big);
      obx *core = open_core(path);
      EXPECT_FALSE(obx_check_format(core, obx_core)) << c.what;
      EXPECT_EQ(obx_get_error(), obx_error_file_truncated) << c.what;
      EXPECT_EQ(core->format, obx_unknown);
      // Every case uses the same file name, so the patched core is removed before the next one is
      // made.
      std::filesystem::remove(path);
    }
  }
}

TEST_F(ElfCore, AShortFileIsNoCore) {
  std::string path = make_core("le.core", false, linux_notes(false));
  // Cuts the file inside the 52-byte ELF header. The identification bytes are still there, but
  // without a whole header the file counts as not recognized, unlike the truncated tables and
  // segments above.
  std::filesystem::resize_file(path, 40);
  obx *core = open_core(path);
  EXPECT_FALSE(obx_check_format(core, obx_core));
  EXPECT_EQ(obx_get_error(), obx_error_file_not_recognized);
}

}  // namespace
