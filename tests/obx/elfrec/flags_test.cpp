// ARM processor flags: the machine chosen when a file is read, printing,
// setting, copying and merging e_flags, and the ARM attribute merge.
#include "elfrec.h"

#include "elf-attrs.h"
#include "elf32-arm-flags.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace elfrec {
namespace {

// Patches a copy in the source's own byte order and answers the copy's path, leaving the build's
// file untouched.
std::string with_flags(const std::string &source, const char *name, std::uint32_t flags) {
  elf_bytes file(source);
  file.set(field::e_flags, flags, 4);
  return write_file(name, file.bytes);
}

TEST(ArmFlags, MachineComesFromTheNoteElseTheMaverickFlag) {
  struct machine_case {
    std::string source;
    std::uint32_t flags;
    unsigned long machine;
  };
  // With no note, bit 0x800 selects the ep9312 whether the EABI version is 5 or 0, and without
  // that bit the machine is 0. With a note the answer is 5TE in both rows, so the note outranks
  // the flag.
  const machine_case cases[] = {
      {fixture("exec_paddr.elf"), 0x05000000, 0},
      {fixture("exec_paddr.elf"), 0x05000800, obx_mach_arm_ep9312},
      {fixture("exec_paddr.elf"), 0x00000800, obx_mach_arm_ep9312},
      {fixture("arch_note.elf"), 0x05000800, obx_mach_arm_5TE},
      {fixture("arch_note.elf"), 0x05000000, obx_mach_arm_5TE},
  };
  int n = 0;
  for (const machine_case &c : cases) {
    // The counter gives each row a file of its own, machine0 to machine4.
    descriptor abx = open_elf(with_flags(c.source, ("machine" + std::to_string(n++)).c_str(), c.flags));
    EXPECT_EQ(obx_get_arch(abx.get()), obx_arch_arm);
    EXPECT_EQ(obx_get_mach(abx.get()), c.machine) << c.source << " " << std::hex << c.flags;
  }
}

// Runs a printer that wants a FILE on a temporary file and answers what it wrote. The printer's
// own result is checked here, so callers need only look at the text.
template <typename Print> std::string printed_by(Print print) {
  std::FILE *file = std::tmpfile();
  EXPECT_TRUE(print(file));
  std::string text;
  // Writing left the position at the end of the file; without the rewind the loop would read
  // nothing.
  std::rewind(file);
  // c is an int so that EOF stays distinct from a byte of value 0xff.
  for (int c; (c = std::fgetc(file)) != EOF;)
    text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// The ARM flags, which follow the generic private data (the program
// headers here).
std::string printed(std::uint32_t flags) {
  descriptor abx = open_elf(fixture("exec_paddr.elf"));
  // Set in memory after recognition, so the value reaches the printers without affecting how the
  // file was read.
  elf_elfheader(abx.get())->e_flags = flags;
  // The generic text is printed separately first; the ARM printer must begin with exactly this
  // text, which is then cut off to leave the flags line.
  std::string generic = printed_by([&](std::FILE *file) { return _obx_elf_print_private_obx_data(abx.get(), file); });
  EXPECT_NE(generic.find("Program Header:"), std::string::npos);
  std::string text = printed_by([&](std::FILE *file) { return elf32_arm_print_private_obx_data(abx.get(), file); });
  EXPECT_EQ(text.substr(0, generic.size()), generic);
  // substr throws if it starts past the end, so the start is limited to the text's length; output
  // that is too short then fails the comparison above instead of ending the test with an
  // exception.
  return text.substr(std::min(generic.size(), text.size()));
}

TEST(ArmFlags, PrintingDecodesEachEabiVersion) {
  struct print_case {
    std::uint32_t flags;
    const char *text;
  };
  // The top byte is the EABI version and the lower bits are read according to it. 0x3bc is 0x4 +
  // 0x8 + 0x10 + 0x20 + 0x80 + 0x100 + 0x200, one phrase for each bit besides the float format. In
  // 0xc00 both the VFP bit 0x400 and the Maverick bit 0x800 are set, and only VFP is named. Under
  // version 3, bit 0x10 is not known and adds the closing remark, although version 2 gives it a
  // meaning.
  const print_case cases[] = {
      {0x04800000, "private flags = 4800000: [Version4 EABI] [BE8]\n"},
      {0x05400002, "private flags = 5400002: [Version5 EABI] [LE8] [has entry point]\n"},
      {0x00000000, "private flags = 0: [APCS-32] [FPA float format]\n"},
      {0x000003bc, "private flags = 3bc: [interworking enabled] [APCS-26] [FPA float format] [floats passed in "
                   "float registers] [position independent] [new ABI] [old ABI] [software FP]\n"},
      {0x00000c00, "private flags = c00: [APCS-32] [VFP float format]\n"},
      {0x00000800, "private flags = 800: [APCS-32] [Maverick float format]\n"},
      {0x01000000, "private flags = 1000000: [Version1 EABI] [unsorted symbol table]\n"},
      {0x0200001c, "private flags = 200001c: [Version2 EABI] [sorted symbol table] [dynamic symbols use segment "
                   "index] [mapping symbols precede others]\n"},
      {0x03000001, "private flags = 3000001: [Version3 EABI] [relocatable executable]\n"},
      {0x03000010, "private flags = 3000010: [Version3 EABI]<Unrecognised flag bits set>\n"},
      {0x07000000, "private flags = 7000000: <EABI version unrecognised>\n"},
  };
  for (const print_case &c : cases)
    EXPECT_EQ(printed(c.flags), c.text) << std::hex << c.flags;
}

TEST(ArmFlags, SettingFlagsTwiceKeepsTheFirst) {
  descriptor abx = open_elf(fixture("exec_paddr.elf"));
  obx *a = abx.get();
  // The first call on a freshly read descriptor stores the flags and marks them as initialised;
  // the calls in the loop below then meet the marked state.
  EXPECT_TRUE(elf32_arm_set_private_flags(a, 0x4));
  EXPECT_EQ(elf_elfheader(a)->e_flags, 0x4u);
  EXPECT_TRUE(elf_tdata(a)->flags_init);
  struct again {
    flagword flags;
    const char *warning;
  };
  // Repeating the stored 0x4 is silent. A differing value without an EABI version warns, with a
  // text chosen by its interworking bit 0x4: 0x14 has the bit, 0x10 lacks it. 0x05000000 carries a
  // version and is silent. In all four rows the call succeeds and the stored flags stay 0x4.
  for (again c : {again{0x4, ""},
                  again{0x14, "Warning: Not setting interworking flag of %s since it has already been specified as "
                              "non-interworking"},
                  again{0x10, "Warning: Clearing the interworking flag of %s due to outside request"},
                  again{0x05000000, ""}}) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(elf32_arm_set_private_flags(a, c.flags));
    std::string text = testing::internal::GetCapturedStderr();
    std::string expected = c.warning;
    // The prefix and newline are added only where a message is expected, so an empty expectation
    // demands that nothing at all was printed.
    if (std::size_t at = expected.find("%s"); at != std::string::npos)
      expected = "OBX: " + expected.replace(at, 2, obx_get_filename(a)) + "\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(elf_elfheader(a)->e_flags, 0x4u);
  }
}

// Two ARM descriptors, the output's flags already set.
struct link_pair {
  // Both sides open the same file, so their architecture and sections agree and a test's outcome
  // depends on the flags and attributes it sets.
  descriptor in = open_elf(fixture("exec_paddr.elf"));
  descriptor out = open_elf(fixture("exec_paddr.elf"));

  link_pair(std::uint32_t in_flags, std::uint32_t out_flags) {
    elf_elfheader(in.get())->e_flags = in_flags;
    elf_elfheader(out.get())->e_flags = out_flags;
    // Marks the output as having received flags, which makes a merge compare against them. With
    // the mark cleared, the merge copies the input's flags instead.
    elf_tdata(out.get())->flags_init = TRUE;
  }
  // The table is indexed by attribute tag, and writes through the pointer change the descriptor
  // itself.
  obj_attribute *in_attrs() { return elf_tdata(in.get())->known_obj_attributes[OBJ_ATTR_PROC]; }
  obj_attribute *out_attrs() { return elf_tdata(out.get())->known_obj_attributes[OBJ_ATTR_PROC]; }
  std::string name() const { return obx_get_filename(in.get()); }
};

struct merged {
  bool result;
  std::string messages;
};

merged merge(link_pair &p) {
  // Capturing starts right before the call and ends right after it, so the text belongs to this
  // merge alone. Each capture must be ended before another begins, since googletest permits one at
  // a time.
  testing::internal::CaptureStderr();
  bool result = elf32_arm_merge_private_obx_data(p.in.get(), p.out.get()) != FALSE;
  return {result, testing::internal::GetCapturedStderr()};
}

TEST(ArmFlags, MergeChecksEabiVersionsAndOldAbiBits) {
  struct flags_case {
    std::uint32_t in, out;
    bool result;
    const char *message;  // %s stands for the file name (both files share it)
  };
  // Versions 4 and 5 mix in both directions, while 5 into 3 fails. Among files without a version,
  // a difference in interworking (0x4) only warns, but a difference in APCS size (0x8), Maverick
  // (0x800), VFP (0x400) or software FP (0x200) makes the merge fail.
  const flags_case cases[] = {
      {0x05000000, 0x04000000, true, nullptr},
      {0x04000000, 0x05000000, true, nullptr},
      {0x05000000, 0x03000000, false, "ERROR: Source object %s has EABI version 5, but target %s has EABI version 3"},
      {0x00000004, 0x00000000, true, "Warning: %s supports interworking, whereas %s does not"},
      {0x00000000, 0x00000004, true, "Warning: %s does not support interworking, whereas %s does"},
      {0x00000008, 0x00000000, false, "ERROR: %s is compiled for APCS-26, whereas target %s uses APCS-32"},
      {0x00000800, 0x00000000, false, "ERROR: %s uses Maverick instructions, whereas %s does not"},
      {0x00000400, 0x00000000, false, "ERROR: %s uses VFP instructions, whereas %s does not"},
      {0x00000200, 0x00000000, false, "ERROR: %s uses software FP, whereas %s uses hardware FP"},
  };
  for (const flags_case &c : cases) {
    link_pair p(c.in, c.out);
    // Slot 0 set to 1 says that the output already has attributes, the state a first merge leaves
    // behind, so the attributes are merged rather than copied wholesale.
    p.out_attrs()[0].i = 1;
    merged m = merge(p);
    EXPECT_EQ(m.result, c.result) << std::hex << c.in << " " << c.out;
    std::string expected = c.message != nullptr ? c.message : "";
    for (std::size_t at; (at = expected.find("%s")) != std::string::npos;)
      expected.replace(at, 2, p.name());
    EXPECT_EQ(m.messages, c.message != nullptr ? "OBX: " + expected + "\n" : "") << std::hex << c.in;
    // Successful or not, a merge into initialised flags leaves the output's value as it was.
    EXPECT_EQ(elf_elfheader(p.out.get())->e_flags, c.out);
  }
}

TEST(ArmFlags, FirstMergeCopiesFlagsAndAttributes) {
  link_pair p(0x05000000, 0);
  // Undoes the mark set by link_pair, so that this merge is the first one the output sees.
  elf_tdata(p.out.get())->flags_init = FALSE;
  // Type 1 marks an attribute with an integer value, kept in i.
  p.in_attrs()[6].type = 1;
  p.in_attrs()[6].i = 4;
  merged m = merge(p);
  EXPECT_TRUE(m.result);
  EXPECT_EQ(elf_elfheader(p.out.get())->e_flags, 0x05000000u);
  EXPECT_TRUE(elf_tdata(p.out.get())->flags_init);
  EXPECT_EQ(p.out_attrs()[6].i, 4u);
  // The copy also sets the slot 0 mark, so the next merge into this output will compare values.
  EXPECT_EQ(p.out_attrs()[0].i, 1u);
}

TEST(ArmFlags, AttributeMergeRules) {
  struct attr_case {
    unsigned tag;
    unsigned in, out;
    bool result;
    unsigned merged;
    const char *message;  // %s: the input's file name
  };
  // Where values combine, the rule depends on the tag. For tag 17, 1 beats 2 and 2 beats 0, so
  // neither the smaller nor the larger number simply wins. In the rows for tags 24 and 16 the
  // smaller value is kept, for tag 10 the larger. An output of 3 gives way to the input for tags
  // 14 and 26, and an unset profile in tag 7 takes the input's. A refused merge keeps the output's
  // value, and tag 13 keeps it with just a warning.
  const attr_case cases[] = {
      {17, 2, 0, true, 2, nullptr},
      {17, 2, 1, true, 1, nullptr},
      {17, 0, 5, true, 0, nullptr},
      {24, 1, 2, true, 1, nullptr},
      {16, 1, 3, true, 1, nullptr},
      {10, 1, 3, true, 3, nullptr},
      {10, 4, 3, true, 4, nullptr},
      {7, 'A', 'R', false, 'R', "ERROR: %s: Conflicting architecture profiles A/R"},
      {7, 'M', 0, true, 'M', nullptr},
      {13, 2, 1, true, 1, "Warning: %s: Conflicting platform configuration"},
      {14, 1, 2, false, 2, "ERROR: %s: Conflicting use of R9"},
      {14, 1, 3, true, 1, nullptr},
      {18, 2, 4, false, 4, "ERROR: %s: Conflicting definitions of wchar_t"},
      {26, 1, 2, true, 2,
       "warning: %s uses variable-size enums yet the output is to use 32-bit enums; use of enum values across "
       "objects may fail"},
      {26, 7, 2, true, 2,
       "warning: %s uses unknown enums yet the output is to use 32-bit enums; use of enum values across objects "
       "may fail"},
      {26, 2, 3, true, 2, nullptr},
      {29, 1, 0, false, 0, "ERROR: %s uses iWMMXt register arguments, %s does not"},
  };
  for (const attr_case &c : cases) {
    link_pair p(0x05000000, 0x05000000);
    // Without this mark the input's table would be copied over the output's and no rule would be
    // exercised.
    p.out_attrs()[0].i = 1;
    // The initialiser gives type, integer and string in that order; a profile such as 'A' is
    // stored as its character code.
    p.in_attrs()[c.tag] = obj_attribute{1, c.in, nullptr};
    p.out_attrs()[c.tag] = obj_attribute{1, c.out, nullptr};
    merged m = merge(p);
    SCOPED_TRACE("tag " + std::to_string(c.tag) + " in " + std::to_string(c.in) + " out " + std::to_string(c.out));
    EXPECT_EQ(m.result, c.result);
    EXPECT_EQ(p.out_attrs()[c.tag].i, c.merged);
    std::string expected = c.message != nullptr ? c.message : "";
    for (std::size_t at; (at = expected.find("%s")) != std::string::npos;)
      expected.replace(at, 2, p.name());
    EXPECT_EQ(m.messages, c.message != nullptr ? "OBX: " + expected + "\n" : "");
  }
}

TEST(ArmFlags, OnlyTheFirstUnknownAttributeIsReported) {
  struct unknown_case {
    std::vector<unsigned> tags;
    const char *message;
  };
  // Tag 129 passes silently on its own and also ahead of 66, so the report goes to the first tag
  // that deserves one, not to the first in the list. 68 follows 66 and is not mentioned.
  for (const unknown_case &c : {unknown_case{{129}, ""}, unknown_case{{65}, "65"}, unknown_case{{129, 66, 68}, "66"}}) {
    link_pair p(0x05000000, 0x05000000);
    p.out_attrs()[0].i = 1;
    // Present in every case, this compatibility attribute must be passed over; the row that
    // expects no message shows that it causes none.
    obx_elf_add_obj_attr_compat(p.in.get(), OBJ_ATTR_PROC, 0, "skipped");
    for (unsigned tag : c.tags)
      obx_elf_add_obj_attr_int(p.in.get(), OBJ_ATTR_PROC, tag, 1);
    merged m = merge(p);
    EXPECT_TRUE(m.result);
    EXPECT_EQ(m.messages, *c.message == '\0' ? ""
                                             : "OBX: Warning: " + p.name() + ": Unknown EABI object attribute " +
                                                   c.message + "\n");
  }
}

TEST(ArmFlags, CopyClearsInterworkingAndRefusesApcsMismatch) {
  struct copy_case {
    std::uint32_t in, out;
    bool result;
    std::uint32_t copied;
  };
  // Interworking (0x4) survives only if both sides have it, so 0x4 into 0x0 gives 0x0. In 0x24
  // into 0x4 it survives while the position-independence bit 0x20, absent from the output, is
  // dropped. A difference in 0x8 or 0x10 refuses the copy and leaves the output's flags alone.
  for (copy_case c : {copy_case{0x4, 0x0, true, 0x0}, copy_case{0x24, 0x4, true, 0x4},
                      copy_case{0x8, 0x0, false, 0x0}, copy_case{0x10, 0x0, false, 0x0},
                      copy_case{0x05000000, 0x0, true, 0x05000000}}) {
    link_pair p(c.in, c.out);
    elf_elfheader(p.in.get())->e_ident[EI_OSABI] = 97;
    // Captured merely to keep possible warnings out of the test log; the text is not compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(elf32_arm_copy_private_obx_data(p.in.get(), p.out.get()) != FALSE, c.result) << std::hex << c.in;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(elf_elfheader(p.out.get())->e_flags, c.copied) << std::hex << c.in;
    // A refused copy promises nothing about the identification bytes, so they are checked after
    // success only.
    if (c.result) {
      EXPECT_EQ(elf_elfheader(p.out.get())->e_ident[EI_OSABI], 97);
    }
  }
}

TEST(ArmFlags, HeadersBeforeWritingNameTheOsAbiOfOldFiles) {
  descriptor abx = open_elf(fixture("exec_paddr.elf"));
  Elf_Internal_Ehdr *ehdr = elf_elfheader(abx.get());
  // The order matters: the first round leaves 97 in the OS ABI byte, so the 0 expected in the
  // second shows that the byte is rewritten for files with an EABI version and not just left
  // alone.
  for (auto [flags, osabi] : {std::pair{0x0u, 97}, std::pair{0x05000000u, 0}}) {
    ehdr->e_flags = flags;
    // A nonzero value is planted so that the 0 expected below can come only from the call.
    ehdr->e_ident[EI_ABIVERSION] = 3;
    elf32_arm_post_process_headers(abx.get(), nullptr);
    EXPECT_EQ(ehdr->e_ident[EI_OSABI], osabi);
    EXPECT_EQ(ehdr->e_ident[EI_ABIVERSION], 0);
  }
}

TEST(ArmFlags, AttributeArgumentTypes) {
  struct arg_case {
    unsigned tag;
    int type;
  };
  // Type 1 is an integer, 2 a string and 3 both, as for tag 32. Above 32 the lowest bit decides:
  // odd tags hold strings, even ones integers. 0x80000001 becomes a negative int, for which a
  // remainder by 2 would be -1 rather than 1, so the rule must hold for such tags too.
  for (arg_case c : {arg_case{4, 2}, arg_case{5, 2}, arg_case{6, 1}, arg_case{31, 1}, arg_case{32, 3},
                     arg_case{33, 2}, arg_case{34, 1}, arg_case{0x80000001u, 2}, arg_case{0x80000000u, 1}})
    EXPECT_EQ(elf32_arm_obj_attrs_arg_type(static_cast<int>(c.tag)), c.type) << c.tag;
}

}  // namespace
}  // namespace elfrec
