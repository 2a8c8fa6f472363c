// Exception-frame editing through the test-only link driver: llvm-mc-19
// objects and hand-made frame sections of both byte orders are parsed,
// discarded by a fixed rule (code sections named "*.drop" are gone),
// relocated by the test, written edited, and indexed by the header.
#include <gtest/gtest.h>

#include "elf-eh-frame.h"
#include "elf-syms.h"
#include "link_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elf-eh-frame/";
// The three addresses are fixed so that the tests can work out each displacement by hand. The text
// lies below the frames and the frames below the header, so the pointers from frame to text and
// from header to frame are negative and wrap in 32 bits.
constexpr obx_vma text_address = 0x8000;
constexpr obx_vma frame_address = 0x9000;
constexpr obx_vma header_address = 0xa000;

// What one input's frame section became.
struct frame_input {
  // Set when the section carries the parser's own data after the link. It also decides whether
  // link_frames edits the section or copies it as it is.
  bool parsed = false;
  // The size before editing, taken from the section; relocated() falls back to the section's size
  // when this is 0.
  obx_size_type rawsize = 0;
  obx_size_type size = 0;
  obx_vma output_offset = 0;
  // A copy of the parser's entries in input order, so in first.o index 0 is the CIE and index 2
  // the entry for fdrop.
  std::vector<eh_cie_fde> entries;
  // Input offset to output offset, for the offsets asked.
  std::map<obx_vma, obx_vma> mapped;
};

struct frame_link {
  std::vector<frame_input> inputs;
  // The output ".eh_frame" as written, and the header.
  std::vector<obx_byte> frame;
  std::vector<obx_byte> header;
  unsigned int fde_count = 0;
  bool table = false;
  // Output addresses of the functions the link defines. A name that is not defined gets no entry,
  // so at() throws for it instead of giving 0.
  std::map<std::string, obx_vma> symbols;
  std::vector<std::string> calls;
  bool big_endian = false;
};

// The discard step calls this with cookie->rel at the relocation in question; the offset argument
// is not needed. Symbol indices below locsymcount are looked up in the local symbols, the rest in
// sym_hashes after taking off extsymoff. A symbol that is undefined or has no section leaves the
// name empty, which counts as not dropped.
obx_boolean in_dropped_section(obx_vma, void *argument) {
  auto *cookie = static_cast<elf_reloc_cookie *>(argument);
  const obx_size_type index = cookie->rel->r_info >> cookie->r_sym_shift;
  asection *sec = nullptr;
  if (index < cookie->locsymcount)
    sec = obx_section_from_elf_index(cookie->aobx, cookie->locsyms[index].st_shndx);
  else if (elf_link_hash_entry *h = cookie->sym_hashes[index - cookie->extsymoff];
           h != nullptr && h->root.type == obx_link_hash_defined)
    sec = h->root.u.def.section;
  const std::string name = sec != nullptr ? sec->name : "";
  // The name must be longer than the suffix, which also keeps the subtraction from wrapping for
  // short names. ".text.drop" matches, while a section called just ".drop" does not.
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".drop") == 0;
}

// The address a relocation's symbol has in the output; 0 for an undefined one.
obx_vma symbol_address(elf_reloc_cookie *cookie, const Elf_Internal_Rela *rel) {
  // The same split into local and global indices as in in_dropped_section. A local symbol whose
  // section has no output section gives its bare value.
  const obx_size_type index = rel->r_info >> cookie->r_sym_shift;
  if (index < cookie->locsymcount) {
    const Elf_Internal_Sym &sym = cookie->locsyms[index];
    asection *sec = obx_section_from_elf_index(cookie->aobx, sym.st_shndx);
    return sec == nullptr || sec->output_section == nullptr
               ? sym.st_value
               : sym.st_value + sec->output_section->vma + sec->output_offset;
  }
  elf_link_hash_entry *h = cookie->sym_hashes[index - cookie->extsymoff];
  if (h == nullptr || h->root.type != obx_link_hash_defined)
    return 0;
  asection *sec = h->root.u.def.section;
  return h->root.u.def.value + sec->output_section->vma + sec->output_offset;
}

// Applies the REL32 and ABS32 relocations of an input frame section.
std::vector<obx_byte> relocated(obx *input, asection *sec, obx_link_info *info) {
  // Once the discard step has shrunk a section, size is the edited size and rawsize the input's.
  // The relocation offsets refer to the input layout, so the buffer has to hold all of that.
  std::vector<obx_byte> bytes(sec->rawsize != 0 ? sec->rawsize : sec->size);
  EXPECT_TRUE(obx_get_section_contents(input, sec, bytes.data(), 0, bytes.size()));
  elf_reloc_cookie cookie{};
  EXPECT_TRUE(init_reloc_cookie_for_section(&cookie, info, sec));
  for (Elf_Internal_Rela *rel = cookie.rels; rel != nullptr && rel < cookie.relend; ++rel) {
    obx_byte *place = bytes.data() + rel->r_offset;
    // The word already in the section is the addend, so it is read first and the symbol's address
    // added to it.
    obx_vma value = obx_get_32(input, place) + symbol_address(&cookie, rel);
    // Type 3 is the pc-relative one, and its own address is taken off. That address uses the input
    // offset, not the edited one. In the first test fb's entry moves back 24 bytes and its pointer
    // must still reach fb, so the editor has to make up for the move.
    if ((rel->r_info & 0xff) == 3)
      value -= sec->output_section->vma + sec->output_offset + rel->r_offset;
    obx_put_32(input, value, place);
  }
  fini_reloc_cookie_for_section(&cookie, sec);
  return bytes;
}

struct link_options {
  bool shared = false;
  // Empties the global slot of this name in the last input after parsing.
  std::string empty_slot;
  // Input offsets to put through the section offset mapping, the same list for every input.
  std::vector<obx_vma> offsets;
};

// Runs one link and gathers everything the tests look at. The order string names both the fixture
// directory and the byte order. Parsing and discarding happen in the sizing step, while the bytes
// are relocated, edited and collected in the placed step, when the output addresses are known.
frame_link link_frames(const std::string &order, const std::vector<std::string> &inputs,
                       const link_options &options = {}) {
  frame_link out;
  out.big_endian = order == "be";
  link_plan plan;
  plan.output_target = order == "le" ? "elf32-littlearm" : "elf32-bigarm";
  for (const std::string &input : inputs)
    plan.inputs.push_back(fixtures + order + "/" + input);
  // ".text.c" stands before the wildcard, so its code comes first in the output text although
  // second.o is the later input. This makes the order of addresses differ from the order of the
  // frame entries.
  plan.sections = {{".text", text_address, {".text.c", ".text*"}, {}},
                   {".rodata", std::nullopt, {".rodata"}, {}},
                   {".eh_frame", frame_address, {".eh_frame"}, {}}};
  // The driver's own discarding after placement agrees with the test's
  // when the "*.drop" sections are really left out.
  plan.discard_patterns = {"*.drop"};
  plan.options = [&](obx_link_info *info) {
    info->shared = options.shared;
    info->eh_frame_hdr = 1;
  };
  plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
  asection *header = nullptr;
  plan.steps.sizing = [&](obx_link_info *info) {
    // Runs one step over the frame section of each input in link order, skipping inputs without
    // one. Each call gets a newly made cookie, finished right after the step, so no relocation
    // position is carried from parsing to discarding.
    auto each_frame = [&](auto &&step) {
      for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
        if (asection *sec = obx_get_section_by_name(input, ".eh_frame")) {
          elf_reloc_cookie cookie{};
          EXPECT_TRUE(init_reloc_cookie_for_section(&cookie, info, sec));
          step(input, sec, &cookie);
          fini_reloc_cookie_for_section(&cookie, sec);
        }
    };
    header = obx_make_section_anyway_with_flags(info->output_obx, ".eh_frame_hdr",
                                                OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_READ_ONLY |
                                                    OBX_SECT_HAS_CONTENTS | OBX_SECT_LINKER_MADE);
    // The plan's section list does not place the header, so it is made its own output section and
    // given its address here. It must be known to the hash table before the calls below, which are
    // handed only info.
    header->output_section = header;
    header->vma = header_address;
    elf_hash_table(info)->eh_info.hdr_sec = header;
    _obx_elf_maybe_strip_eh_frame_hdr(info);
    _obx_elf_begin_eh_frame_parsing(info);
    each_frame([&](obx *input, asection *sec, elf_reloc_cookie *cookie) {
      _obx_elf_parse_eh_frame(input, info, sec, cookie);
    });
    _obx_elf_end_eh_frame_parsing(info);
    // The slot is emptied between parsing and discarding: the parser still sees the symbol, the
    // discard step does not.
    if (!options.empty_slot.empty()) {
      obx *last = info->input_obxs;
      while (last->link_next != nullptr)
        last = last->link_next;
      elf_link_hash_entry **hashes = elf_tdata(last)->sym_hashes;
      // An ELF32 symbol takes 16 bytes, and sh_info of a symbol table is the index of its first
      // global symbol. A table of 160 bytes with sh_info 7 has 10 symbols, so 3 global slots to
      // search.
      const obx_size_type globals = elf_tdata(last)->symtab_hdr.sh_size / 16 - elf_tdata(last)->symtab_hdr.sh_info;
      for (obx_size_type i = 0; i < globals; ++i)
        if (hashes[i] != nullptr && options.empty_slot == hashes[i]->root.root.string)
          hashes[i] = nullptr;
    }
    each_frame([&](obx *input, asection *sec, elf_reloc_cookie *cookie) {
      _obx_elf_discard_section_eh_frame(input, info, sec, in_dropped_section, cookie);
    });
    // The header is sized after every input has been through the discard step, since its size
    // depends on how many FDEs remain: 36 bytes for three of them, 20 for one.
    _obx_elf_discard_section_eh_frame_hdr(info->output_obx, info);
    return true;
  };
  plan.steps.placed = [&](obx *output, obx_link_info *info) {
    eh_frame_hdr_info &eh = elf_hash_table(info)->eh_info;
    out.table = eh.table;
    out.fde_count = eh.fde_count;
    asection *frame = obx_get_section_by_name(output, ".eh_frame");
    // The buffer has the output section's full size and starts as zeros. Bytes that no input
    // covers stay zero, which written_fdes takes as the end.
    out.frame.assign(frame != nullptr ? frame->size : 0, 0);
    for (obx *input = info->input_obxs; input != nullptr; input = input->link_next) {
      for (const char *name : {"fa", "fb", "fc", "fdrop", "fv", "fx"}) {
        auto *h = elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
        if (h != nullptr && h->root.type == obx_link_hash_defined)
          out.symbols[name] = h->root.u.def.value + h->root.u.def.section->output_section->vma +
                              h->root.u.def.section->output_offset;
      }
      asection *sec = obx_get_section_by_name(input, ".eh_frame");
      if (sec == nullptr)
        continue;
      frame_input view;
      view.parsed = sec->sec_info_type == OBX_SEC_INFO_EH_FRAME;
      view.rawsize = sec->rawsize;
      view.size = sec->size;
      view.output_offset = sec->output_offset;
      if (view.parsed) {
        auto *sec_info = static_cast<eh_frame_sec_info *>(elf_section_data(sec)->sec_info);
        view.entries.assign(sec_info->entry, sec_info->entry + sec_info->count);
      }
      // The offsets are asked for parsed and unparsed sections alike; an unparsed one is expected
      // to give them back unchanged.
      for (obx_vma offset : options.offsets)
        view.mapped[offset] = _obx_elf_eh_frame_section_offset(output, info, sec, offset);
      // Relocating comes before editing because r_offset counts in the input layout, and the
      // editor moves and drops bytes.
      std::vector<obx_byte> contents = relocated(input, sec, info);
      obx_byte *edited = view.parsed ? _obx_elf_edit_eh_frame_contents(output, info, sec, contents.data())
                                     : contents.data();
      // An input is copied only if it fits in the output section, so a wrong size or offset shows
      // up as missing bytes in a test and not as a write past the buffer.
      if (edited != nullptr && sec->output_offset + sec->size <= out.frame.size())
        std::copy(edited, edited + sec->size, out.frame.begin() + static_cast<long>(sec->output_offset));
      // The editor's result is a heap buffer that has to be freed here. For an unparsed section
      // the pointer is into contents, which the vector frees itself.
      if (view.parsed)
        std::free(edited);
      out.inputs.push_back(std::move(view));
    }
    if (eh.hdr_sec != nullptr) {
      // The header is built after the loop, when the frame sections of all inputs have been
      // edited. The result may be null, which leaves out.header empty.
      obx_byte *bytes = _obx_elf_eh_frame_hdr_contents(output, info);
      if (bytes != nullptr)
        out.header.assign(bytes, bytes + eh.hdr_sec->size);
      std::free(bytes);
    }
    // The array is released by the test and its pointer cleared, so that nothing reached through
    // the hash table still points to freed memory.
    std::free(eh.array);
    eh.array = nullptr;
    return false;
  };
  // The steps capture out, options and header by reference, so the link has to run before this
  // function returns.
  link_result result = run_link(plan);
  out.calls = result.calls;
  return out;
}

// Reads four bytes in the output's byte order: 00 00 00 10 is 16 in a big-endian link, 10 00 00 00
// is 16 in a little-endian one. There is no range check, so at + 4 must not exceed the size.
std::uint32_t word(const frame_link &link, const std::vector<obx_byte> &bytes, obx_size_type at) {
  const obx_byte *p = bytes.data() + at;
  return link.big_endian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                         : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

std::vector<std::string> einfo_lines(const frame_link &link) {
  std::vector<std::string> lines;
  for (const std::string &call : link.calls)
    if (call.rfind("einfo", 0) == 0)
      lines.push_back(call);
  return lines;
}

// An FDE of the written section: where it starts, the CIE it names and the
// address its pc-relative initial location reaches.
struct written_fde {
  obx_vma address;
  obx_vma cie_offset;
  obx_vma location;
};

// Walks the written entries by their length words up to a zero length or the end of the buffer.
// The location is read as pc-relative, so this suits outputs whose pointers are; the test with
// absolute pointers reads its words directly.
std::vector<written_fde> written_fdes(const frame_link &link) {
  std::vector<written_fde> fdes;
  for (obx_size_type at = 0; at + 8 <= link.frame.size();) {
    const std::uint32_t length = word(link, link.frame, at);
    if (length == 0)
      break;
    // An id of 0 marks a CIE. In an FDE it is the distance from the id word back to its CIE: an
    // FDE at 28 with id 32 gives 28 + 4 - 32 = 0.
    const std::uint32_t id = word(link, link.frame, at + 4);
    // The sum is cut to 32 bits because the displacement is usually negative. For an FDE at offset
    // 0x1c the pointer lies at 0x9024, and a function at 0x8000 is stored as 0xffffefdc; the sum
    // 0x100008000 becomes 0x8000.
    if (id != 0)
      fdes.push_back({frame_address + at, at + 4 - id,
                      static_cast<std::uint32_t>(frame_address + at + 8 + word(link, link.frame, at + 8))});
    // The length does not count its own four bytes, so an entry of 24 bytes has length 20.
    at += 4 + length;
  }
  return fdes;
}

class FrameEditing : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(ByteOrders, FrameEditing, ::testing::Values("le", "be"));

TEST_P(FrameEditing, IdenticalCiesMergeDroppedFdesGoAndTheHeaderIndexesTheRest) {
  const frame_link link = link_frames(GetParam(), {"first.o", "second.o"}, {false, "", {0x30, 0x38, 0x1c}});
  ASSERT_EQ(link.inputs.size(), 2u);
  EXPECT_TRUE(einfo_lines(link).empty());
  const frame_input &first = link.inputs[0];
  const frame_input &second = link.inputs[1];
  ASSERT_TRUE(first.parsed && second.parsed);
  // first: CIE 28, fa 24, fdrop 24 (removed), fb 24; second: CIE merged away.
  ASSERT_EQ(first.entries.size(), 4u);
  EXPECT_TRUE(first.entries[2].removed);
  // 28 + 3 * 24 = 100 bytes go in, and 24 go away with fdrop. Offset 0x38 lies in fdrop's entry,
  // which starts at 52, so it maps to -1; 0x1c is the start of fa's entry, before the gap, and
  // stays.
  EXPECT_EQ(first.rawsize, 100u);
  EXPECT_EQ(first.size, 76u);
  EXPECT_EQ(first.mapped.at(0x38), static_cast<obx_vma>(-1));
  EXPECT_EQ(first.mapped.at(0x1c), 0x1cu);
  ASSERT_EQ(second.entries.size(), 2u);
  EXPECT_TRUE(second.entries[0].removed);
  EXPECT_TRUE(second.entries[0].u.cie.merged);
  EXPECT_EQ(second.size, 24u);
  // The mapping counts from the input's own part of the output section. With the 28 bytes of the
  // CIE gone, the FDE at 0x1c becomes the start of that part, hence 0 and not 76.
  EXPECT_EQ(second.mapped.at(0x1c), 0u);
  EXPECT_EQ(link.fde_count, 3u);

  const std::vector<written_fde> fdes = written_fdes(link);
  ASSERT_EQ(fdes.size(), 3u);
  for (const written_fde &fde : fdes)
    EXPECT_EQ(fde.cie_offset, 0u) << "every FDE names the one kept CIE";
  EXPECT_EQ(fdes[0].location, link.symbols.at("fa"));
  EXPECT_EQ(fdes[1].location, link.symbols.at("fb"));
  EXPECT_EQ(fdes[2].location, link.symbols.at("fc"));

  // fc is placed first in the text, so the sorted table starts with its FDE.
  ASSERT_EQ(link.header.size(), 36u);
  EXPECT_EQ(link.header[0], 1);
  EXPECT_EQ(link.header[1], 0x1b);
  EXPECT_EQ(link.header[2], 0x03);
  EXPECT_EQ(link.header[3], 0x3b);
  // This pointer counts from its own place, 0xa004, so it is 0x9000 - 0xa004, stored as
  // 0xffffeffc. The table entries below count from the start of the header.
  EXPECT_EQ(word(link, link.header, 4), static_cast<std::uint32_t>(frame_address - (header_address + 4)));
  EXPECT_EQ(word(link, link.header, 8), 3u);
  const written_fde order[] = {fdes[2], fdes[0], fdes[1]};
  for (unsigned int i = 0; i < 3; ++i) {
    EXPECT_EQ(word(link, link.header, 12 + 8 * i), static_cast<std::uint32_t>(order[i].location - header_address));
    EXPECT_EQ(word(link, link.header, 16 + 8 * i), static_cast<std::uint32_t>(order[i].address - header_address));
  }
}

TEST_P(FrameEditing, APersonalityInAnEmptySymbolSlotKeepsItsCieUnmerged) {
  // With the slot of "pers" emptied, the second input's CIE can no longer be shown equal to the
  // first one's. It stays, so the input keeps 28 + 24 = 52 bytes, and its CIE starts at 76, right
  // after the first input's part.
  const frame_link link = link_frames(GetParam(), {"first.o", "second.o"}, {false, "pers", {}});
  ASSERT_EQ(link.inputs.size(), 2u);
  ASSERT_TRUE(link.inputs[1].parsed);
  EXPECT_FALSE(link.inputs[1].entries[0].removed);
  EXPECT_EQ(link.inputs[1].size, 52u);
  const std::vector<written_fde> fdes = written_fdes(link);
  ASSERT_EQ(fdes.size(), 3u);
  EXPECT_EQ(fdes[2].cie_offset, 76u) << "the second input's FDE names its own CIE";
  EXPECT_EQ(fdes[2].location, link.symbols.at("fc"));
}

TEST_P(FrameEditing, SharedOutputsGetPcRelativePointersThroughAnAddedZrAugmentation) {
  const frame_link link = link_frames(GetParam(), {"variants-1.o"}, {true, "", {0x18, 0x1c, 0x14}});
  ASSERT_EQ(link.inputs.size(), 1u);
  EXPECT_TRUE(einfo_lines(link).empty());
  const frame_input &input = link.inputs[0];
  EXPECT_EQ(input.rawsize, 36u);
  // The CIE grows from 16 to 20 bytes by 'z', 'R', the augmentation length and the encoding byte.
  // The FDE stays at 20, as its new augmentation length byte takes the place of padding.
  EXPECT_EQ(input.size, 40u);
  EXPECT_EQ(input.mapped.at(0x18), static_cast<obx_vma>(-2)) << "the initial location needs no relocation";
  // Other offsets of the entry move by its added byte.
  EXPECT_EQ(input.mapped.at(0x1c), 0x21u);
  EXPECT_EQ(input.mapped.at(0x14), 0x19u);
  ASSERT_EQ(link.frame.size(), 40u);
  const std::vector<obx_byte> cie(link.frame.begin() + 8, link.frame.begin() + 20);
  EXPECT_EQ(word(link, link.frame, 0), 16u);
  EXPECT_EQ(word(link, link.frame, 4), 0u);
  EXPECT_EQ(cie, (std::vector<obx_byte>{1, 'z', 'R', 0, 1, 0x7c, 14, 1, 0x10, 0x0c, 13, 0}));
  EXPECT_EQ(word(link, link.frame, 20), 16u);
  EXPECT_EQ(word(link, link.frame, 24), 24u);
  EXPECT_EQ(word(link, link.frame, 28), static_cast<std::uint32_t>(link.symbols.at("fv") - (frame_address + 28)));
  EXPECT_EQ(word(link, link.frame, 32), 4u);
  EXPECT_EQ(std::vector<obx_byte>(link.frame.begin() + 36, link.frame.end()), (std::vector<obx_byte>{0, 0, 0, 0}));
  ASSERT_EQ(link.header.size(), 20u);
  EXPECT_EQ(word(link, link.header, 12), static_cast<std::uint32_t>(link.symbols.at("fv") - header_address));
}

TEST_P(FrameEditing, OtherOutputsKeepAbsolutePointersAndShrinkPadding) {
  const frame_link link = link_frames(GetParam(), {"variants-1.o"}, {false, "", {0x20}});
  ASSERT_EQ(link.inputs.size(), 1u);
  // The FDE loses its four bytes of padding, going from 20 to 16, while the CIE keeps its 16.
  // Offset 0x20 is where that padding began.
  EXPECT_EQ(link.inputs[0].size, 32u);
  EXPECT_EQ(link.inputs[0].mapped.at(0x20), static_cast<obx_vma>(-1)) << "an offset in removed padding";
  EXPECT_EQ(word(link, link.frame, 16), 12u);
  EXPECT_EQ(word(link, link.frame, 24), static_cast<std::uint32_t>(link.symbols.at("fv")));
  ASSERT_EQ(link.header.size(), 20u);
  EXPECT_EQ(word(link, link.header, 12), static_cast<std::uint32_t>(link.symbols.at("fv") - header_address));
}

// One CIE serves FDEs with and without an LSDA pointer: the last FDE has
// none (empty augmentation data), and making the pointers pc-relative in a
// shared output edits nothing of it (nor past it: its CIE's pointer would
// lie beyond the section).
TEST_P(FrameEditing, AnFdeWithoutItsCiesLsdaPointerIsLeftAsItIs) {
  const frame_link link = link_frames(GetParam(), {"variants-4.o"}, {true, "", {}});
  ASSERT_EQ(link.inputs.size(), 1u);
  EXPECT_TRUE(einfo_lines(link).empty());
  ASSERT_TRUE(link.inputs[0].parsed);
  // The CIE takes 24 bytes, the two FDEs with an LSDA pointer 24 each, and the last one 20: 24 +
  // 24 + 24 + 20 = 92. The last four bytes begin at 88, after the address range.
  ASSERT_EQ(link.frame.size(), 92u);
  EXPECT_EQ(word(link, link.frame, 24), 20u);
  EXPECT_EQ(word(link, link.frame, 48), 20u);
  EXPECT_EQ(word(link, link.frame, 72), 16u);
  EXPECT_EQ(std::vector<obx_byte>(link.frame.begin() + 88, link.frame.end()), (std::vector<obx_byte>{0, 0, 0, 0}))
      << "fc's empty augmentation data and padding";
  const std::vector<written_fde> fdes = written_fdes(link);
  ASSERT_EQ(fdes.size(), 3u);
  EXPECT_EQ(fdes[0].location, link.symbols.at("fv"));
  EXPECT_EQ(fdes[1].location, link.symbols.at("fx"));
  EXPECT_EQ(fdes[2].location, link.symbols.at("fc"));
  EXPECT_EQ(link.fde_count, 3u);
}

// Encodings the header cannot index give an 8-byte header without a table.
struct prevented_case {
  const char *input;
  bool shared;
};

// Each case runs in both byte orders, which makes four runs.
class PreventedHeader : public ::testing::TestWithParam<std::tuple<std::string, prevented_case>> {};

TEST_P(PreventedHeader, ReportsTheEncodingAndWritesTheHeaderWithoutATable) {
  const auto &[order, c] = GetParam();
  const frame_link link = link_frames(order, {c.input}, {c.shared, "", {}});
  ASSERT_EQ(link.inputs.size(), 1u);
  ASSERT_EQ(einfo_lines(link).size(), 1u);
  EXPECT_NE(einfo_lines(link)[0].find("prevents .eh_frame_hdr table being created"), std::string::npos);
  EXPECT_FALSE(link.table);
  // Eight bytes hold the four leading bytes and the pointer to the frames, which must still be
  // right; neither a count nor a table follows.
  ASSERT_EQ(link.header.size(), 8u);
  EXPECT_EQ(link.header[2], 0xff);
  EXPECT_EQ(link.header[3], 0xff);
  EXPECT_EQ(word(link, link.header, 4), static_cast<std::uint32_t>(frame_address - (header_address + 4)));
}

INSTANTIATE_TEST_SUITE_P(Encodings, PreventedHeader,
                         ::testing::Combine(::testing::Values("le", "be"),
                                            ::testing::Values(prevented_case{"variants-2.o", false},
                                                              prevented_case{"variants-3.o", true})));

class DamagedFrames : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

// The fixture number runs from 1 to 12, as the end of Range is left out. Each damaged input must
// give exactly one message and keep its section unedited, so offset 4 maps to itself, and the
// header shrinks to its eight bytes without a table.
TEST_P(DamagedFrames, AreReportedAndLeftUnedited) {
  const auto &[order, n] = GetParam();
  const frame_link link = link_frames(order, {"bad-" + std::to_string(n) + ".o"}, {false, "", {4}});
  ASSERT_EQ(link.inputs.size(), 1u);
  const std::vector<std::string> lines = einfo_lines(link);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("error in"), std::string::npos);
  EXPECT_NE(lines[0].find("(.eh_frame); no .eh_frame_hdr table will be created."), std::string::npos) << lines[0];
  EXPECT_FALSE(link.inputs[0].parsed);
  EXPECT_EQ(link.inputs[0].mapped.at(4), 4u);
  EXPECT_FALSE(link.table);
  ASSERT_EQ(link.header.size(), 8u);
  EXPECT_EQ(link.header[3], 0xff);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFrames,
                         ::testing::Combine(::testing::Values("le", "be"), ::testing::Range(1, 13)));

}  // namespace
