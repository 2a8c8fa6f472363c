// Dynamic sizing through the test-only link driver, both byte orders: the
// dynamic entries in their order under each option, the final dynamic
// string offsets, the dynamic numbering and the two hash sections, the
// version sections and the version cases, stack flags, the array entries
// and the flag words, merging and just-symbols.  Sections are read back
// from the dynamic object after sizing (the final link writes them later).
#include <gtest/gtest.h>

#include "elf-strtab.h"
#include "elf-versions.h"
#include "elflink-hash.h"
#include "elflink-size.h"
#include "link_driver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

// Paths are built as fixtures, byte order, "/", input name, so each byte order has its own
// directory of the same objects. An input may climb out of it with "../../", as the frame header
// test does.
const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/elflink-size/";

// Shared because the error handler is a plain function with no argument for its own data.
// size_link clears it before each link, so a test sees the reports of its latest link only.
std::vector<std::string> messages;

// The library's reports: %B a descriptor (its base name), %s a string.
void record_message(const char *format, ...) {
  // Arguments are taken in the order of the format's conversions, so %B and %s must match what the
  // caller passed. Another conversion prints its letter and takes no argument, which would put a
  // later %B or %s out of step.
  va_list ap;
  va_start(ap, format);
  std::string text;
  for (const char *p = format; *p != '\0'; ++p) {
    // A "%" that ends the format is copied as text. Stepping past it would reach the terminator,
    // and the loop's own increment would then run beyond the string.
    if (*p != '%' || p[1] == '\0') {
      text += *p;
      continue;
    }
    ++p;
    if (*p == 'B') {
      const obx *abx = va_arg(ap, obx *);
      // Keeping the base name only lets the expected messages hold wherever the fixtures are. A
      // name without a slash is used whole.
      const char *slash = std::strrchr(abx->filename, '/');
      text += slash != nullptr ? slash + 1 : abx->filename;
    } else if (*p == 's') {
      text += va_arg(ap, const char *);
    } else {
      text += *p;
    }
  }
  va_end(ap);
  messages.push_back(text);
}

// The defaulted comparison lets whole lists of entries be compared with EXPECT_EQ, so a wrong
// value, a missing entry and an extra entry each fail.
struct dyn_entry {
  obx_vma tag;
  obx_vma value;
  bool operator==(const dyn_entry &) const = default;
};

// What sizing left in the dynamic object and the output.
struct sized {
  // Set only in the placed step, so it stays false when the link stops earlier. Tests check it
  // first, because the other fields are then empty and the at() lookups would throw.
  bool sized = false;
  std::vector<dyn_entry> dynamic;
  // Final offset to string, from the finalised table.
  std::map<obx_vma, std::string> strings;
  obx_size_type strsize = 0;
  // Dynamic symbol name (as in the table) to index, and the count.
  std::map<std::string, long> dynindx;
  // Keyed by the full symbol name, version suffix included, while the offset leads to a string
  // without the suffix. Read after sizing, so it holds the final offset.
  std::map<std::string, std::uint32_t> dynstr_index;
  std::map<std::string, std::string> vertree;
  std::set<std::string> hidden;
  obx_size_type dynsymcount = 0;
  std::map<std::string, std::vector<obx_byte>> contents;
  std::set<std::string> excluded;
  unsigned int stack_flags = 0;
  unsigned int cverdefs = 0;
  unsigned int cverrefs = 0;
  obx_vma flags_1 = 0;
  // One value for each section of each input, in link order and without names, so it can only be
  // counted.
  std::vector<unsigned int> sec_info_types;
  // The exception-frame header: the input holding it, whether it was
  // excluded, and whether it keeps a search table.
  std::string hdr_owner;
  bool hdr_excluded = false;
  bool hdr_table = false;
  bool big = false;
};

// The string at a final offset, also one that ends a longer string.
std::string text_at(const sized &s, obx_vma offset) {
  // upper_bound gives the first string that starts after the offset, so the one before it is the
  // last to start at or before it. With "libdyn.so" at 1, offset 4 steps back to 1 and yields
  // "dyn.so".
  auto it = s.strings.upper_bound(offset);
  // True when nothing starts at or before the offset, and also for an empty map, where stepping
  // back would be undefined.
  if (it == s.strings.begin())
    return "?";
  --it;
  // An offset equal to the length is accepted and yields an empty string, the terminator's place.
  // One further lies outside the string, and substr would throw.
  if (offset - it->first > it->second.size())
    return "?";
  return it->second.substr(offset - it->first);
}

struct link_case {
  std::string order = "le";
  std::vector<std::string> inputs = {"dyn-0.o"};
  bool shared = true;
  // Called after shared and executable are set from the case, so it sees the output kind and could
  // override it.
  std::function<void(obx_link_info *)> options;
  dynamic_sizing dynamic;
  // Also visible in results: it begins the messages about the output and names the base version
  // when default symbol versions are asked for.
  std::string output_name = "libout.so";
  // Runs after symbol input and mapping, before sizing.
  std::function<void(obx_link_info *)> before_sizing;
};

// Runs a link up to the end of sizing and copies what the tests need inside the placed step. The
// copies are needed because the hash table and the dynamic object belong to the link and are not
// kept for the caller. result_out may be null.
sized size_link(const link_case &c, link_result *result_out = nullptr) {
  sized out;
  out.big = c.order == "be";
  link_plan plan;
  plan.output_target = c.order == "le" ? "elf32-littlearm" : "elf32-bigarm";
  plan.output_name = c.output_name;
  for (const std::string &input : c.inputs)
    plan.inputs.push_back(fixtures + c.order + "/" + input);
  plan.sections = {{".text", 0x8000, {".text"}, {}}, {".data", std::nullopt, {".data"}, {}}};
  // These sections have no fixed address, unlike .text at 0x8000. Each takes inputs of its own
  // name, except that .rodata uses a wildcard and so also gathers names with a suffix.
  for (const char *name : {".rodata", ".preinit_array", ".init_array", ".fini_array", ".interp", ".dynsym", ".dynstr",
                           ".hash", ".zyx.hash", ".zyx.version", ".zyx.version_d", ".zyx.version_r", ".dynamic",
                           ".eh_frame", ".eh_frame_hdr"})
    plan.sections.push_back({name, std::nullopt, {name == std::string(".rodata") ? ".rodata*" : name}, {}});
  // The callbacks capture c and out by reference, which holds because run_link is called before
  // this function returns.
  plan.options = [&](obx_link_info *info) {
    info->shared = c.shared;
    info->executable = !c.shared;
    if (c.options)
      c.options(info);
  };
  plan.steps.add_symbols = [](obx *input, obx_link_info *info) { return obx_link_add_symbols(input, info); };
  // Executables get their dynamic sections here; symbol input makes them only
  // for shared outputs.
  plan.steps.sizing = [&](obx_link_info *info) {
    // Failure here ends the link before the placed step, so the result comes back with sized still
    // false.
    if (!info->shared && !_obx_elf_link_create_dynamic_sections(info->input_obxs, info))
      return false;
    if (c.before_sizing)
      c.before_sizing(info);
    return true;
  };
  plan.dynamic = c.dynamic;
  // The dynamic entries grow on the heap; the final link that would write
  // them does not run here, so the table's teardown frees them.
  const obx_target *target = find_target(plan.output_target.c_str());
  // The target is captured by value, as the pointer is a local of this function. A link that never
  // made a dynamic object has only its table freed.
  plan.steps.free_table = [target](obx_link_hash_table *table) {
    if (obx *dynobj = reinterpret_cast<elf_link_hash_table *>(table)->dynobj)
      if (asection *dynamic = obx_get_section_by_name(dynobj, ".dynamic")) {
        std::free(dynamic->contents);
        // Cleared before the table is torn down, so no later step can follow or free the old
        // pointer.
        dynamic->contents = nullptr;
      }
    target->_obx_link_hash_table_free(table);
  };
  plan.steps.placed = [&](obx *output, obx_link_info *info) {
    out.sized = true;
    elf_link_hash_table *htab = elf_hash_table(info);
    obx *dynobj = htab->dynobj;
    // The backend's size record supplies both the entry size and the reader for the output's byte
    // order, so the loop over .dynamic below needs no case for either.
    const elf_size_info *sizes = get_elf_backend_data(output)->s;
    for (asection *s = dynobj->sections; s != nullptr; s = s->next) {
      if ((s->flags & OBX_SECT_EXCLUDE) != 0)
        out.excluded.insert(s->name);
      // Sections without contents get no key, so a later at() on such a name throws instead of
      // giving an empty vector. The exclusion test above is separate: an excluded section that has
      // contents is recorded in both places.
      if (s->contents != nullptr)
        out.contents[s->name].assign(s->contents, s->contents + s->size);
    }
    if (asection *dynamic = obx_get_section_by_name(dynobj, ".dynamic"); dynamic != nullptr)
      for (obx_size_type at = 0; at + sizes->sizeof_dyn <= dynamic->size; at += sizes->sizeof_dyn) {
        // Entries are read up to the section's full size and not just to the first DT_NULL, so the
        // terminator and the spare null entries are captured too.
        Elf_Internal_Dyn dyn{};
        sizes->swap_dyn_in(output, dynamic->contents + at, &dyn);
        out.dynamic.push_back({dyn.d_tag, dyn.d_un.d_val});
      }
    for (obx_size_type i = 1; htab->dynstr != nullptr && i < htab->dynstr->size; ++i) {
      // Only entries with a positive length become keys. A string that was merged into the tail of
      // a longer one is found by text_at inside that longer string.
      const elf_strtab_hash_entry *e = htab->dynstr->array[i];
      if (e->len > 0)
        out.strings[e->u.index] = e->root.string;
    }
    if (asection *dynstr = obx_get_section_by_name(dynobj, ".dynstr"))
      out.strsize = dynstr->size;
    // The callback captures nothing so that it converts to the plain function pointer the
    // traversal takes. The result object travels through the void pointer instead.
    elf_link_hash_traverse(
        htab,
        [](elf_link_hash_entry *h, void *data) {
          auto *o = static_cast<sized *>(data);
          const std::string name = h->root.root.string;
          // An index of -1 means the symbol is not in the dynamic symbol table. Tests therefore
          // use dynindx.count(name) to ask whether a name was exported.
          if (h->dynindx != -1) {
            o->dynindx[name] = h->dynindx;
            o->dynstr_index[name] = h->dynstr_index;
          }
          // verinfo holds a tree node for symbols defined by the link's own objects, but a verdef
          // record for those from a shared library. Without the def_regular test the second kind
          // would be read as the first.
          if (h->def_regular && h->verinfo.vertree != nullptr)
            o->vertree[name] = h->verinfo.vertree->name;
          if (h->hidden)
            o->hidden.insert(name);
          return TRUE;
        },
        &out);
    out.dynsymcount = htab->dynsymcount;
    out.stack_flags = elf_tdata(output)->stack_flags;
    out.cverdefs = elf_tdata(output)->cverdefs;
    out.cverrefs = elf_tdata(output)->cverrefs;
    out.flags_1 = info->flags_1;
    const eh_frame_hdr_info &eh = htab->eh_info;
    // Only the first input is searched, so hdr_owner stays empty if the header section was made in
    // another one.
    if (asection *hdr = obx_get_section_by_name(info->input_obxs, ".eh_frame_hdr")) {
      out.hdr_owner = hdr->owner->filename;
      out.hdr_owner = out.hdr_owner.substr(out.hdr_owner.rfind('/') + 1);
      out.hdr_excluded = (hdr->flags & OBX_SECT_EXCLUDE) != 0;
      // The table flag counts only if the hash table's frame information refers to this very
      // section.
      out.hdr_table = eh.hdr_sec == hdr && eh.table;
    }
    for (obx *input = info->input_obxs; input != nullptr; input = input->link_next)
      for (asection *s = input->sections; s != nullptr; s = s->next)
        out.sec_info_types.push_back(s->sec_info_type);
    // Returning false stops the link here, before the final link. The driver's own result is thus
    // no sign of success, which is why the tests look at sized.
    return false;
  };
  messages.clear();
  // The earlier handler is put back after the link, so other tests keep their own reporting.
  obx_error_handler_type previous = obx_set_error_handler(record_message);
  link_result result = run_link(plan);
  obx_set_error_handler(previous);
  if (result_out != nullptr)
    *result_out = result;
  return out;
}

// Assembles a word from bytes in the output's order, so alignment and the host's order do not
// matter: 28 is 00 00 00 1c in a big-endian output and 1c 00 00 00 in a little-endian one. There
// is no bounds check, so callers should establish the size first.
std::uint32_t word_at(const sized &s, const std::vector<obx_byte> &bytes, obx_size_type at) {
  const obx_byte *p = bytes.data() + at;
  // The bytes are widened to unsigned before shifting, as a byte of 0x80 or more shifted by 24
  // would overflow a signed int.
  return s.big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
               : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

// Same reading for two bytes, with the same need for a known size. The shift is done in int, where
// a byte shifted by 8 always fits.
std::uint16_t half_at(const sized &s, const std::vector<obx_byte> &bytes, obx_size_type at) {
  const obx_byte *p = bytes.data() + at;
  return static_cast<std::uint16_t>(s.big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}

std::vector<obx_vma> tags_of(const sized &s) {
  std::vector<obx_vma> tags;
  for (const dyn_entry &e : s.dynamic)
    tags.push_back(e.tag);
  return tags;
}

// Returns the value of the nth entry with this tag, counted from 0. A missing tag is recorded as a
// failure and gives all ones, so the test carries on to its other checks.
obx_vma value_of(const sized &s, obx_vma tag, int nth = 0) {
  // The countdown runs only when the tag matches, because && stops early. For nth = 1 the first
  // DT_AUXILIARY lowers the count to 0 and the second is returned.
  for (const dyn_entry &e : s.dynamic)
    if (e.tag == tag && nth-- == 0)
      return e.value;
  ADD_FAILURE() << "no tag " << tag;
  return ~obx_vma{0};
}

// The parameter is the byte order. It selects both the fixture directory and the output target in
// size_link.
class ElfLinkSize : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ElfLinkSize, ::testing::Values("le", "be"));

// ---------------------------------------------------------------- dynamic entries and strings

link_case every_option(const std::string &order) {
  // A shared library from dyn-6.o, which defines f@V1 and f@@V2. Both nodes must be listed below,
  // since a shared output fails on a symbol whose version has no node.
  link_case c;
  c.order = order;
  c.inputs = {"dyn-6.o"};
  c.options = [](obx_link_info *info) {
    info->symbolic = 1;
    info->new_dtags = 1;
    info->emit_hash = 1;
    info->emit_zyx_hash = 1;
    info->init_function = "init_fn";
    info->fini_function = "fini_fn";
    // These come on top of the terminator, so the section ends in three null entries.
    info->spare_dynamic_tags = 2;
    // Both bits are among those an executable loses, so finding 0x48 unchanged shows that a shared
    // output is not masked.
    info->flags_1 = 0x48;
  };
  c.dynamic.soname = "libdyn.so";
  c.dynamic.rpath = "/opt/lib";
  c.dynamic.filter = "libf.so";
  c.dynamic.auxiliary_filters = {"liba1.so", "liba2.so"};
  // Each node gives its name, global patterns, local patterns and the nodes it depends on. V2
  // takes fb, fc and fd and depends on V1, which costs it a second auxiliary entry.
  c.dynamic.versions = {{"V1", {"fa"}, {}, {}}, {"V2", {"f[b-d]"}, {}, {"V1"}}};
  return c;
}

TEST_P(ElfLinkSize, EntriesComeInTheirFixedOrder) {
  const sized s = size_link(every_option(GetParam()));
  ASSERT_TRUE(s.sized) << (messages.empty() ? "" : messages.front());
  // The complete list is compared, so an entry out of place fails as surely as a missing one. One
  // rpath with new_dtags set yields both DT_RPATH and DT_RUNPATH.
  const std::vector<obx_vma> expected = {
      DT_SONAME, DT_SYMBOLIC, DT_RPATH,  DT_RUNPATH, DT_FILTER, DT_AUXILIARY, DT_AUXILIARY,
      DT_INIT,   DT_FINI,     DT_HASH,   DT_ZYX_HASH, DT_STRTAB, DT_SYMTAB,   DT_STRSZ,
      DT_SYMENT, DT_REL,      DT_RELSZ,  DT_RELENT,  DT_VERDEF, DT_VERDEFNUM, DT_FLAGS,
      DT_FLAGS_1, DT_VERSYM,  DT_NULL,   DT_NULL,    DT_NULL};
  // The ARM sizing hook adds the relocation entries of dyn-6.o's words.
  EXPECT_EQ(tags_of(s), expected);
  EXPECT_EQ(value_of(s, DT_SYMENT), 16u);
  // The base definition counts along with V1 and V2.
  EXPECT_EQ(value_of(s, DT_VERDEFNUM), 3u);
  // Symbolic sets DF_SYMBOLIC, which new_dtags writes as DT_FLAGS.
  EXPECT_EQ(value_of(s, DT_FLAGS), 2u);
  // A shared output keeps every DF_1 bit.
  EXPECT_EQ(value_of(s, DT_FLAGS_1), 0x48u);
  EXPECT_EQ(value_of(s, DT_STRSZ), s.strsize);
  // Sizing only reserves the entries that hold addresses. Their values are filled in by the final
  // link, which does not run here.
  for (obx_vma tag : {DT_INIT, DT_FINI, DT_HASH, DT_ZYX_HASH, DT_STRTAB, DT_SYMTAB, DT_VERDEF, DT_VERSYM})
    EXPECT_EQ(value_of(s, tag), 0u) << tag;
}

TEST_P(ElfLinkSize, StringEntriesGetTheirFinalOffsets) {
  const sized s = size_link(every_option(GetParam()));
  ASSERT_TRUE(s.sized);
  EXPECT_EQ(text_at(s, value_of(s, DT_SONAME)), "libdyn.so");
  EXPECT_EQ(text_at(s, value_of(s, DT_RPATH)), "/opt/lib");
  // The run path shares the rpath's string.
  EXPECT_EQ(value_of(s, DT_RUNPATH), value_of(s, DT_RPATH));
  EXPECT_EQ(text_at(s, value_of(s, DT_FILTER)), "libf.so");
  EXPECT_EQ(text_at(s, value_of(s, DT_AUXILIARY, 0)), "liba1.so");
  EXPECT_EQ(text_at(s, value_of(s, DT_AUXILIARY, 1)), "liba2.so");
}

TEST_P(ElfLinkSize, DynamicNamesAreFinalOffsetsWithoutVersions) {
  const sized s = size_link(every_option(GetParam()));
  ASSERT_TRUE(s.sized);
  ASSERT_EQ(s.dynstr_index.size(), s.dynindx.size());
  // A name without "@" makes find return npos, so substr keeps it whole.
  for (const auto &[name, offset] : s.dynstr_index)
    EXPECT_EQ(text_at(s, offset), name.substr(0, name.find('@'))) << name;
  // f@V1 and f@@V2 share the one string "f".
  EXPECT_EQ(s.dynstr_index.at("f@V1"), s.dynstr_index.at("f@@V2"));
}

// ---------------------------------------------------------------- versions

TEST_P(ElfLinkSize, VersionDefinitionsFollowTheNodes) {
  const sized s = size_link(every_option(GetParam()));
  ASSERT_TRUE(s.sized);
  const std::vector<obx_byte> &d = s.contents.at(".zyx.version_d");
  // Base 20 + 8, V1 20 + 8, V2 20 + 8 + 8 for its dependency.
  ASSERT_EQ(d.size(), 92u);
  struct def_row {
    obx_size_type at;
    unsigned flags, ndx, cnt;
    std::string name;
    std::uint32_t next;
  };
  // Each row starts where the previous one's next field leads: 0, then 28, then 56, and V2's 36
  // bytes end at 92. Flag 1 marks the base definition, and V2 counts two auxiliary entries, its
  // own name and V1.
  for (const def_row &r : std::vector<def_row>{{0, 1, 1, 1, "libdyn.so", 28},
                                               {28, 0, 2, 1, "V1", 28},
                                               {56, 0, 3, 2, "V2", 0}}) {
    // Offsets follow Elf32_Verdef: version, flags, index and count as half-words, then hash,
    // auxiliary offset and next as words. The first auxiliary entry starts at 20 with its name.
    EXPECT_EQ(half_at(s, d, r.at), 1u) << r.name;
    EXPECT_EQ(half_at(s, d, r.at + 2), r.flags) << r.name;
    EXPECT_EQ(half_at(s, d, r.at + 4), r.ndx) << r.name;
    EXPECT_EQ(half_at(s, d, r.at + 6), r.cnt) << r.name;
    EXPECT_EQ(word_at(s, d, r.at + 8), obx_elf_hash(r.name.c_str())) << r.name;
    EXPECT_EQ(word_at(s, d, r.at + 12), 20u) << r.name;
    EXPECT_EQ(word_at(s, d, r.at + 16), r.next) << r.name;
    EXPECT_EQ(text_at(s, word_at(s, d, r.at + 20)), r.name);
  }
  // V2's auxiliary entries: itself (next 8), then V1.
  EXPECT_EQ(word_at(s, d, 80), 8u);
  EXPECT_EQ(text_at(s, word_at(s, d, 84)), "V1");
  EXPECT_EQ(word_at(s, d, 88), 0u);
  EXPECT_EQ(s.cverdefs, 3u);
  // fa and fb get their node from the patterns. Neither pattern matches plain "f", so the two f
  // symbols can only get theirs from the version in their own name.
  EXPECT_EQ(s.vertree.at("fa"), "V1");
  EXPECT_EQ(s.vertree.at("fb"), "V2");
  EXPECT_EQ(s.vertree.at("f@V1"), "V1");
  EXPECT_EQ(s.vertree.at("f@@V2"), "V2");
  // One "@" is a hidden version.
  EXPECT_EQ(s.hidden.count("f@V1"), 1u);
  EXPECT_EQ(s.hidden.count("f@@V2"), 0u);
  // The zero-filled version symbols, one half-word each.
  EXPECT_EQ(s.contents.at(".zyx.version").size(), 2 * s.dynsymcount);
  EXPECT_EQ(s.excluded.count(".zyx.version_r"), 1u);
}

TEST_P(ElfLinkSize, DefaultSymverPutsOneAuxiliaryAfterTwoDefinitions) {
  link_case c;
  c.order = GetParam();
  c.options = [](obx_link_info *info) { info->create_default_symver = 1; };
  c.dynamic.versions = {{"V1", {"fa"}, {}, {}}};
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized);
  const std::vector<obx_byte> &d = s.contents.at(".zyx.version_d");
  ASSERT_EQ(d.size(), 20u + 20 + 8 + 28);
  // Base: flags 1, index 1, aux 40, next 20; the second: flags 0, index 2, aux 20, next 28.
  EXPECT_EQ(half_at(s, d, 2), 1u);
  // Both definitions lead to the same auxiliary entry at byte 40: 0 + 40 from the base and 20 + 20
  // from the second. The second's next of 28 then reaches 48, where V1 begins.
  EXPECT_EQ(word_at(s, d, 12), 40u);
  EXPECT_EQ(word_at(s, d, 16), 20u);
  EXPECT_EQ(half_at(s, d, 22), 0u);
  EXPECT_EQ(half_at(s, d, 24), 2u);
  EXPECT_EQ(word_at(s, d, 32), 20u);
  EXPECT_EQ(word_at(s, d, 36), 28u);
  // The one auxiliary entry names the output's base name.
  EXPECT_EQ(text_at(s, word_at(s, d, 40)), "libout.so");
  // V1 takes index vernum + 2.
  EXPECT_EQ(half_at(s, d, 48 + 4), 3u);
  EXPECT_EQ(text_at(s, word_at(s, d, 68)), "V1");
  EXPECT_EQ(value_of(s, DT_VERDEFNUM), 3u);
  // The base name is defined as a dynamic symbol.
  EXPECT_EQ(s.dynindx.count("libout.so"), 1u);
}

TEST_P(ElfLinkSize, AnUnusedEmptyNodeIsWeak) {
  link_case c;
  c.order = GetParam();
  // V9 has no patterns and no symbol names it, so nothing uses it. It still gets a definition, at
  // byte 56, with flag 2 for weak, while V1 at 28 is used by fa and has none.
  c.dynamic.versions = {{"V1", {"fa"}, {}, {}}, {"V9", {}, {}, {}}};
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized);
  const std::vector<obx_byte> &d = s.contents.at(".zyx.version_d");
  ASSERT_EQ(d.size(), 3u * 28);
  EXPECT_EQ(half_at(s, d, 28 + 2), 0u);
  EXPECT_EQ(half_at(s, d, 56 + 2), 2u);
  EXPECT_EQ(text_at(s, word_at(s, d, 56 + 20)), "V9");
}

TEST_P(ElfLinkSize, AnAnonymousNodeAloneMakesNoDefinitions) {
  link_case c;
  c.order = GetParam();
  c.dynamic.versions = {{"", {"fa"}, {"*"}, {}}};
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized);
  EXPECT_EQ(s.excluded.count(".zyx.version_d"), 1u);
  // No definitions and no references: no version symbols either.
  EXPECT_EQ(s.excluded.count(".zyx.version"), 1u);
  // Tags for excluded sections would point a dynamic linker at tables that are not in the output,
  // so neither may appear.
  for (obx_vma tag : tags_of(s))
    EXPECT_TRUE(tag != DT_VERDEF && tag != DT_VERSYM) << tag;
  EXPECT_EQ(s.vertree.at("fb"), "");
  // Made local by the "*" pattern.
  EXPECT_EQ(s.dynindx.count("fb"), 0u);
  EXPECT_EQ(s.dynindx.count("fa"), 1u);
}

TEST_P(ElfLinkSize, ALocalStarKeepsLookingForAGlobal) {
  link_case c;
  c.order = GetParam();
  // The "*" in V1 matches fb first, but the search goes on and the global match in V2 wins. fc
  // finds no global pattern, so it keeps V1 and is made local, which takes it out of the dynamic
  // table.
  c.dynamic.versions = {{"V1", {"fa"}, {"*"}, {}}, {"V2", {"fb"}, {}, {}}};
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized) << (messages.empty() ? "" : messages.front());
  EXPECT_EQ(s.vertree.at("fb"), "V2");
  EXPECT_EQ(s.dynindx.count("fb"), 1u);
  EXPECT_EQ(s.vertree.at("fc"), "V1");
  EXPECT_EQ(s.dynindx.count("fc"), 0u);
}

TEST_P(ElfLinkSize, AnUnknownVersionMakesANodeInAnExecutable) {
  link_case c;
  c.order = GetParam();
  c.inputs = {"dyn-6.o"};
  c.shared = false;
  // Without this an executable would not offer its own definitions to the dynamic symbol table,
  // and the patterns would have nothing to select.
  c.options = [](obx_link_info *info) { info->export_dynamic = 1; };
  // "f*" exports f@@V2, whose version no node has.
  c.dynamic.versions = {{"V1", {"fa"}, {}, {}}, {"V3", {"fb", "f*"}, {}, {}}};
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized) << (messages.empty() ? "" : messages.front());
  EXPECT_EQ(s.vertree.at("f@@V2"), "V2");
  // Exporting follows the nodes: names no global pattern takes stay out.
  EXPECT_EQ(s.dynindx.count("fc"), 1u);
  EXPECT_EQ(s.dynindx.count("init_fn"), 0u);
  EXPECT_EQ(s.dynindx.count("var1"), 0u);
  const std::vector<obx_byte> &d = s.contents.at(".zyx.version_d");
  // Base, V1, V3, then the new V2 numbered 3 (index 4).
  ASSERT_EQ(d.size(), 4u * 28);
  EXPECT_EQ(text_at(s, word_at(s, d, 84 + 20)), "V2");
  EXPECT_EQ(half_at(s, d, 84 + 4), 4u);
  // The new node is appended, so V3 at 56 must now lead on by 28 to byte 84, and the new
  // definition there ends the list with 0.
  EXPECT_EQ(word_at(s, d, 56 + 16), 28u);
  EXPECT_EQ(word_at(s, d, 84 + 16), 0u);
}

TEST_P(ElfLinkSize, AnUnknownVersionFailsASharedLibrary) {
  link_case c;
  c.order = GetParam();
  c.inputs = {"dyn-6.o"};
  // dyn-6.o defines f@@V2 but only V1 is listed. An executable would get a new node for it, as in
  // the test above, while a shared library must list its versions and so fails.
  c.dynamic.versions = {{"V1", {"fa"}, {}, {}}};
  link_result result;
  const sized s = size_link(c, &result);
  EXPECT_FALSE(s.sized);
  EXPECT_EQ(messages, std::vector<std::string>{"libout.so: version node not found for symbol f@@V2"});
}

TEST_P(ElfLinkSize, UndefinedVersionsAreReported) {
  link_case c;
  c.order = GetParam();
  c.inputs = {"dyn-6.o"};
  // V2 must be listed as well, or the link would fail on f@@V2 instead and report a different
  // message.
  c.dynamic.versions = {{"V1", {"fa", "nosuch"}, {}, {}}, {"V2", {"f"}, {}, {}}};
  EXPECT_FALSE(size_link(c).sized);
  EXPECT_EQ(messages, std::vector<std::string>{"nosuch: undefined version: V1"});
  // The same case is linked again with one option changed. size_link clears the messages first, so
  // an empty list speaks for the second link alone.
  c.options = [](obx_link_info *info) { info->allow_undefined_version = 1; };
  EXPECT_TRUE(size_link(c).sized);
  EXPECT_TRUE(messages.empty());
}

// A little-endian ARM output in memory, or none.
obx *memory_output() {
  // The template serves only to hand the target to obx_create. The caller owns the returned
  // descriptor and must close it; on failure it is closed here and null is returned.
  obx templ{};
  templ.xvec = find_target("elf32-littlearm");
  obx *output = obx_create("out", &templ);
  if (output != nullptr && (!obx_make_writable(output) || !obx_set_format(output, obx_object))) {
    obx_close(output);
    return nullptr;
  }
  return output;
}

TEST(ElfLinkSizeVersions, TwoSymbolsNeedingOneVersionShareItsRecord) {
  obx *output = memory_output();
  ASSERT_NE(output, nullptr);
  obx library{};
  Elf_Internal_Verdef v1{};
  v1.vd_obx = &library;
  v1.vd_nodename = "V1";
  v1.vd_flags = 0;
  // Copied from v1 so that both versions belong to the same library. They should then share one
  // record for that library and differ only in its auxiliary entries.
  Elf_Internal_Verdef v2 = v1;
  v2.vd_nodename = "V2";
  elf_link_hash_entry a{}, b{}, c{};
  // The entries are set up as definitions from a shared library with a dynamic index, the kind of
  // symbol that needs a version reference.
  for (elf_link_hash_entry *h : {&a, &b, &c}) {
    h->root.type = obx_link_hash_defined;
    h->def_dynamic = 1;
    h->dynindx = 1;
  }
  a.verinfo.verdef = &v1;
  b.verinfo.verdef = &v1;
  c.verinfo.verdef = &v2;
  // The counter starts at 1, and a new version takes it as its reference number and one more as
  // its index. V1 gets 1 and index 2, V2 gets 2 and index 3, and the counter ends at 3. b adds
  // nothing, as V1 is already recorded.
  elf_find_verdep_info rinfo{output, nullptr, 1, FALSE};
  for (elf_link_hash_entry *h : {&a, &b, &c})
    EXPECT_TRUE(_obx_elf_link_find_version_dependencies(h, &rinfo));
  Elf_Internal_Verneed *t = elf_tdata(output)->verref;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->vn_nextref, nullptr);
  // New auxiliary entries go to the front of the list, so V2, needed last, comes before V1.
  ASSERT_NE(t->vn_auxptr, nullptr);
  EXPECT_STREQ(t->vn_auxptr->vna_nodename, "V2");
  EXPECT_EQ(t->vn_auxptr->vna_other, 3u);
  ASSERT_NE(t->vn_auxptr->vna_nextptr, nullptr);
  EXPECT_STREQ(t->vn_auxptr->vna_nextptr->vna_nodename, "V1");
  EXPECT_EQ(t->vn_auxptr->vna_nextptr->vna_other, 2u);
  EXPECT_EQ(t->vn_auxptr->vna_nextptr->vna_nextptr, nullptr);
  EXPECT_EQ(v1.vd_exp_refno, 1u);
  EXPECT_EQ(rinfo.vers, 3u);
  obx_close(output);
}

// ---------------------------------------------------------------- numbering and hash sections

// Looks name up through ".zyx.hash" as a dynamic linker would.
long zyx_lookup(const sized &s, const std::vector<obx_byte> &h, const std::map<long, std::string> &by_index,
                const std::string &name) {
  // The section opens with four words: bucket count, first hashed symbol index, bloom word count
  // and bloom shift. Bloom words, buckets and chains follow in that order.
  const std::uint32_t nbuckets = word_at(s, h, 0), symindx = word_at(s, h, 4), maskwords = word_at(s, h, 8),
                      shift2 = word_at(s, h, 12);
  const std::uint32_t hash = static_cast<std::uint32_t>(obx_elf_zyx_hash(name.c_str()));
  // Two bits of one bloom word must be set, or the name is surely absent. With 2 words and a shift
  // of 6, hash 100 uses word (100 / 32) % 2 = 1 and bits 100 % 32 = 4 and (100 >> 6) % 32 = 1.
  const std::uint32_t bloom = word_at(s, h, 16 + 4 * ((hash / 32) % maskwords));
  if (((bloom >> (hash % 32)) & (bloom >> ((hash >> shift2) % 32)) & 1) == 0)
    return -1;
  const obx_size_type buckets = 16 + 4 * maskwords;
  const obx_size_type chains = buckets + 4 * nbuckets;
  // A bucket holds the index of its first symbol, or 0 when empty, which ends the search at once.
  // The symbols of a bucket have consecutive indices, so adding one moves along the chain. Chain
  // words start at symindx, hence the subtraction.
  for (std::uint32_t i = word_at(s, h, buckets + 4 * (hash % nbuckets)); i != 0; ++i) {
    const std::uint32_t chain = word_at(s, h, chains + 4 * (i - symindx));
    // The lowest bit of a chain word marks the end of the bucket and is not part of the hash, so
    // it is set on both sides before comparing. The name settles collisions.
    if ((chain | 1) == (hash | 1) && by_index.at(i) == name)
      return i;
    if ((chain & 1) != 0)
      break;
  }
  return -1;
}

TEST_P(ElfLinkSize, HashedSymbolsComeLastGroupedByBucket) {
  const sized s = size_link(every_option(GetParam()));
  ASSERT_TRUE(s.sized);
  const std::vector<obx_byte> &h = s.contents.at(".zyx.hash");
  const std::uint32_t nbuckets = word_at(s, h, 0), symindx = word_at(s, h, 4), maskwords = word_at(s, h, 8);
  // Names are stored without their version, so f@V1 and f@@V2 both appear as "f". The lookup may
  // find either one, which is why names are compared below and not indices. A failed lookup gives
  // -1, and at() then throws.
  std::map<long, std::string> by_index;
  std::vector<std::string> hashed;
  for (const auto &[name, indx] : s.dynindx) {
    const std::string plain = name.substr(0, name.find('@'));
    by_index[indx] = plain;
    if (indx >= static_cast<long>(symindx))
      hashed.push_back(plain);
  }
  ASSERT_FALSE(hashed.empty());
  // The undefined symbol is not hashed: it sits below symindx.
  ASSERT_EQ(s.dynindx.count("ext_data"), 1u);
  EXPECT_LT(s.dynindx.at("ext_data"), static_cast<long>(symindx));
  EXPECT_EQ(std::count(hashed.begin(), hashed.end(), "ext_data"), 0);
  // Holds only if the hashed symbols fill every index from symindx to the end of the table, with
  // no other symbol among them.
  EXPECT_EQ(symindx, s.dynsymcount - hashed.size());
  // Four header words, the buckets and one chain word for each hashed symbol, then the bloom
  // words, all of four bytes.
  EXPECT_EQ(h.size(), (4 + nbuckets + hashed.size()) * 4 + 4 * maskwords);
  // Every hashed name is found through bloom, bucket and chain.
  for (const std::string &name : hashed)
    EXPECT_EQ(by_index.at(zyx_lookup(s, h, by_index, name)), name) << name;
  // The plain bucket count for the hashed symbols, at least 2.
  const unsigned long n = hashed.size();
  EXPECT_EQ(nbuckets, n < 3 ? 2u : n < 17 ? 3u : 17u);
  // ".hash": nbucket by the plain table, nchain the symbol count.
  const std::vector<obx_byte> &sysv = s.contents.at(".hash");
  // Only the link's symbols are hashed, not the section symbols.
  const unsigned long all = s.dynindx.size();
  // The same steps as for the other table, but without its minimum of two buckets. For example, 2
  // symbols give 1 bucket here and 2 there, while 8 give 3 in both.
  const std::uint32_t sysv_buckets = all < 3 ? 1 : all < 17 ? 3 : 17;
  EXPECT_EQ(word_at(s, sysv, 0), sysv_buckets);
  EXPECT_EQ(word_at(s, sysv, 4), s.dynsymcount);
  // Two header words, the buckets, and a chain word for every dynamic symbol, so symbols that are
  // not hashed still take a slot.
  EXPECT_EQ(sysv.size(), (2 + sysv_buckets + s.dynsymcount) * 4);
}

TEST_P(ElfLinkSize, BloomSizeFollowsTheHashedCount) {
  // In both rows that are compared, the filter's bits equal 1 << shift2: one 32-bit word goes with
  // 5 and two words with 6.
  struct row {
    std::vector<std::string> globals;
    std::uint32_t maskwords, shift2;
  };
  // The anonymous node makes no symbol of its own: none hashed, fa alone,
  // then eight.
  for (const row &r : std::vector<row>{{{}, 1, 5}, {{"fa"}, 1, 5}, {{"f[a-d]", "init_fn", "fini_fn", "var*"}, 2, 6}}) {
    link_case c;
    c.order = GetParam();
    // The local "*" in each case below removes the names that no global pattern takes, so the
    // patterns alone decide how many symbols are hashed.
    c.options = [](obx_link_info *info) { info->emit_zyx_hash = 1; };
    // Without globals the node is anonymous, and only local.
    if (r.globals.empty())
      c.dynamic.versions = {{"", {}, {"*"}, {}}};
    else
      c.dynamic.versions = {{"", r.globals, {"*"}, {}}};
    const sized s = size_link(c);
    ASSERT_TRUE(s.sized);
    const std::vector<obx_byte> &h = s.contents.at(".zyx.hash");
    if (r.globals.empty()) {
      // The empty form: 1, 1, 1, 0, one zero bloom word and one empty bucket.
      ASSERT_EQ(h.size(), 24u);
      // One bucket and one bloom word keep a reader's modulo operations defined, and the zero
      // bloom word turns away each name before a chain is read.
      EXPECT_EQ(word_at(s, h, 0), 1u);
      EXPECT_EQ(word_at(s, h, 4), 1u);
      EXPECT_EQ(word_at(s, h, 8), 1u);
      EXPECT_EQ(word_at(s, h, 12), 0u);
      EXPECT_EQ(word_at(s, h, 16), 0u);
      EXPECT_EQ(word_at(s, h, 20), 0u);
      // The expected values in the first row are not used, because the empty form has its own
      // fixed contents.
      continue;
    }
    EXPECT_EQ(word_at(s, h, 8), r.maskwords);
    EXPECT_EQ(word_at(s, h, 12), r.shift2);
  }
}

// ---------------------------------------------------------------- stack flags, arrays and flags

TEST_P(ElfLinkSize, StackFlagsComeFromOptionsOrNotes) {
  struct row {
    std::vector<std::string> inputs;
    bool execstack, noexecstack;
    unsigned int flags;
  };
  // The values are segment permissions: 4 read, 2 write, 1 execute, so 7 is an executable stack
  // and 6 is not. With no notes and no option the flags stay 0. In the last two rows the option
  // overrides what the input's note asks for.
  for (const row &r : std::vector<row>{{{"dyn-0.o"}, false, false, 0},
                                       {{"dyn-1.o"}, false, false, 7},
                                       {{"dyn-2.o"}, false, false, 6},
                                       // An input without a note makes the stack executable.
                                       {{"dyn-2.o", "dyn-3.o"}, false, false, 7},
                                       {{"dyn-1.o"}, false, true, 6},
                                       {{"dyn-2.o"}, true, false, 7}}) {
    link_case c;
    c.order = GetParam();
    c.inputs = r.inputs;
    // dyn-3.o has a .preinit_array, which a shared output refuses, so its row needs an executable.
    c.shared = false;
    const bool exec = r.execstack, noexec = r.noexecstack;
    c.options = [exec, noexec](obx_link_info *info) {
      info->execstack = exec;
      info->noexecstack = noexec;
    };
    const sized s = size_link(c);
    ASSERT_TRUE(s.sized) << r.inputs.front();
    EXPECT_EQ(s.stack_flags, r.flags) << r.inputs.front() << " " << exec << noexec;
  }
}

TEST_P(ElfLinkSize, PreinitArraysAreForExecutablesOnly) {
  link_case c;
  c.order = GetParam();
  c.inputs = {"dyn-3.o"};
  EXPECT_FALSE(size_link(c).sized);
  EXPECT_EQ(messages, std::vector<std::string>{"dyn-3.o: .preinit_array section is not allowed in DSO"});
  c.shared = false;
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized);
  const std::vector<obx_vma> tags = tags_of(s);
  // The case asks for no soname, path or filter, so the array entries lead the section. The tags
  // come in pairs, the address and then the size.
  EXPECT_EQ(std::vector<obx_vma>(tags.begin(), tags.begin() + 2),
            (std::vector<obx_vma>{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}));
}

TEST_P(ElfLinkSize, InitAndFiniArraysGetTheirEntries) {
  link_case c;
  c.order = GetParam();
  c.inputs = {"dyn-4.o"};
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized);
  const std::vector<obx_vma> tags = tags_of(s);
  EXPECT_EQ(std::vector<obx_vma>(tags.begin(), tags.begin() + 4),
            (std::vector<obx_vma>{DT_INIT_ARRAY, DT_INIT_ARRAYSZ, DT_FINI_ARRAY, DT_FINI_ARRAYSZ}));
}

TEST_P(ElfLinkSize, FlagWordsFollowTheOutputKind) {
  struct row {
    bool shared, new_dtags;
    obx_vma flags, flags_1;
    std::vector<dyn_entry> expected;
  };
  // Flag 8 alone has an older tag, DT_BIND_NOW, whose value is 0. With new_dtags, or with 0x10,
  // which has no tag of its own, the whole word goes into DT_FLAGS. In the last row the executable
  // loses 0x68 of 0x69 and keeps 0x1.
  for (const row &r : std::vector<row>{
           {true, false, 8, 0, {{DT_BIND_NOW, 0}}},
           {true, true, 8, 0, {{DT_FLAGS, 8}}},
           {true, false, 0x18, 0, {{DT_FLAGS, 0x18}}},
           {true, false, 0, 0x69, {{DT_FLAGS_1, 0x69}}},
           // Executables drop NODELETE, INITFIRST and NOOPEN.
           {false, false, 0, 0x69, {{DT_FLAGS_1, 0x1}}},
       }) {
    link_case c;
    c.order = GetParam();
    c.shared = r.shared;
    c.options = [r](obx_link_info *info) {
      info->new_dtags = r.new_dtags;
      info->flags = r.flags;
      info->flags_1 = r.flags_1;
    };
    const sized s = size_link(c);
    ASSERT_TRUE(s.sized);
    std::vector<dyn_entry> flags;
    // All three flag tags are gathered, so a row also fails if DT_BIND_NOW and DT_FLAGS are both
    // written.
    for (const dyn_entry &e : s.dynamic)
      if (e.tag == DT_BIND_NOW || e.tag == DT_FLAGS || e.tag == DT_FLAGS_1)
        flags.push_back(e);
    EXPECT_EQ(flags, r.expected) << r.flags << " " << r.flags_1;
  }
}

TEST_P(ElfLinkSize, EmptyOutputsEndWithOneNull) {
  link_case c;
  c.order = GetParam();
  c.dynamic.versions = {{"", {}, {"*"}, {}}};
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized);
  const std::vector<obx_vma> tags = tags_of(s);
  // The check must stop the test here, as the index tags.size() - 2 would wrap around for a
  // shorter list.
  ASSERT_GE(tags.size(), 2u);
  EXPECT_EQ(tags.back(), DT_NULL);
  // No spare tags are requested, so the terminator stands alone and the entry before it is a real
  // one.
  EXPECT_NE(tags[tags.size() - 2], DT_NULL);
}

TEST_P(ElfLinkSize, TheFrameHeaderGoesInTheFirstInputAndStaysWithFrames) {
  link_case c;
  c.order = GetParam();
  c.options = [](obx_link_info *info) { info->eh_frame_hdr = 1; };
  c.inputs = {"dyn-0.o"};
  sized s = size_link(c);
  ASSERT_TRUE(s.sized);
  EXPECT_EQ(s.hdr_owner, "dyn-0.o");
  EXPECT_TRUE(s.hdr_excluded);
  // The path climbs from elflink-size and the byte order to the directory beside it. first.o
  // brings the frames and comes first, so the header is made there and is kept; dyn-0.o alone left
  // it excluded.
  c.inputs = {"../../elf-eh-frame/" + c.order + "/first.o", "dyn-0.o"};
  s = size_link(c);
  ASSERT_TRUE(s.sized) << (messages.empty() ? "" : messages.front());
  EXPECT_EQ(s.hdr_owner, "first.o");
  EXPECT_FALSE(s.hdr_excluded);
  EXPECT_TRUE(s.hdr_table);
}

// Makes fc, fd and var2 definitions of the shared library lib, fc and fd
// of version LIB_1 and var2 of LIB_2.
struct shared_versions {
  // The hash entries point at these records, so the object must outlive the link. The test
  // declares it before calling size_link and reads the reference numbers from it afterwards.
  Elf_Internal_Verdef lib_1{}, lib_2{};
  void apply(obx_link_info *info) {
    // The library is the second input, so the case must list at least two.
    obx *lib = info->input_obxs->link_next;
    lib_1.vd_obx = lib_2.vd_obx = lib;
    lib_1.vd_nodename = "LIB_1";
    lib_2.vd_nodename = "LIB_2";
    lib_2.vd_flags = 2;
    for (const char *name : {"fc", "fd", "var2"}) {
      // The lookup does not create entries and its result is used unchecked, so each name must
      // already have come in with the inputs. That is why this runs after symbol input.
      elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), name, FALSE, FALSE, FALSE);
      // Turning the symbol from a regular into a dynamic definition makes sizing treat it as
      // needed from the library, with verinfo holding a verdef.
      h->def_regular = 0;
      h->def_dynamic = 1;
      h->verinfo.verdef = std::strcmp(name, "var2") == 0 ? &lib_2 : &lib_1;
    }
  }
};

TEST_P(ElfLinkSize, VersionReferencesNameEachLibraryVersionOnce) {
  shared_versions versions;
  link_case c;
  c.order = GetParam();
  c.inputs = {"dyn-0.o", "dyn-1.o"};
  c.before_sizing = [&](obx_link_info *info) { versions.apply(info); };
  // dyn-1.o stands in for a library that defines fc, fd and var2 again.
  c.options = [](obx_link_info *info) { info->allow_multiple_definition = 1; };
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized) << (messages.empty() ? "" : messages.front());
  // The count is of libraries, not versions: LIB_1 and LIB_2 share the one record of dyn-1.o.
  EXPECT_EQ(s.cverrefs, 1u);
  EXPECT_EQ(value_of(s, DT_VERNEEDNUM), 1u);
  EXPECT_EQ(value_of(s, DT_VERNEED), 0u);
  EXPECT_EQ(s.excluded.count(".zyx.version"), 0u);
  const std::vector<obx_byte> &r = s.contents.at(".zyx.version_r");
  // A 16-byte Elf32_Verneed followed by two 16-byte auxiliary entries. The record holds version,
  // count, file name, offset of the first auxiliary entry and offset of the next record, 0 as
  // there is no other.
  ASSERT_EQ(r.size(), 16u + 2 * 16);
  EXPECT_EQ(half_at(s, r, 0), 1u);
  EXPECT_EQ(half_at(s, r, 2), 2u);
  EXPECT_EQ(text_at(s, word_at(s, r, 4)), "dyn-1.o");
  EXPECT_EQ(word_at(s, r, 8), 16u);
  EXPECT_EQ(word_at(s, r, 12), 0u);
  std::map<std::string, unsigned> others;
  // Within an auxiliary entry the hash is at 0, flags at 4, index at 6, name at 8 and next at 12.
  // The loop accepts the two versions in either order, and the flags of LIB_2 are carried over
  // from its definition.
  for (obx_size_type at : {16u, 32u}) {
    const std::string name = text_at(s, word_at(s, r, at + 8));
    EXPECT_EQ(word_at(s, r, at), obx_elf_hash(name.c_str())) << name;
    EXPECT_EQ(half_at(s, r, at + 4), name == "LIB_2" ? 2u : 0u) << name;
    others[name] = half_at(s, r, at + 6);
    EXPECT_EQ(word_at(s, r, at + 12), at == 16 ? 16u : 0u);
  }
  // Indices 2 and 3, after the global index 1, in the order first needed.
  ASSERT_EQ(others.size(), 2u);
  // The sum allows 2 and 3 either way round, since the order in which the hash table is walked
  // decides which version is met first.
  EXPECT_EQ(others["LIB_1"] + others["LIB_2"], 5u);
  EXPECT_EQ(versions.lib_1.vd_exp_refno + 1, others["LIB_1"]);
}

// ---------------------------------------------------------------- merging and just-symbols

TEST_P(ElfLinkSize, MergeableSectionsAreRegistered) {
  link_case c;
  c.order = GetParam();
  c.inputs = {"dyn-5.o"};
  // Asks the driver for the merging step. The count of one below shows that a single section was
  // registered and the others were left as they were.
  c.dynamic.merge_sections = true;
  const sized s = size_link(c);
  ASSERT_TRUE(s.sized);
  EXPECT_EQ(std::count(s.sec_info_types.begin(), s.sec_info_types.end(), OBX_SEC_INFO_MERGE), 1);
}

TEST(ElfLinkSizeSlots, JustSymbolsAndGenericTables) {
  obx *output = memory_output();
  ASSERT_NE(output, nullptr);
  asection *s = obx_make_section_anyway_with_flags(output, ".data", OBX_SECT_ALLOCATE);
  obx_link_info info{};
  info.output_obx = output;
  info.hash = obx_link_hash_table_create(output);
  ASSERT_NE(info.hash, nullptr);
  // Sent through the target's own table of functions, so this also checks that the ARM target is
  // wired to the ELF version.
  OBX_SEND(output, _obx_link_just_syms, (s, &info));
  EXPECT_EQ(s->sec_info_type, OBX_SEC_INFO_JUST_SYMS);
  // A table is freed by the function that matches its creator: the target's here, the generic one
  // for the second table. Both go before the output is closed.
  OBX_SEND(output, _obx_link_hash_table_free, (info.hash));

  // Without an ELF table sizing succeeds at once, and merging fails.
  info.hash = _obx_generic_link_hash_table_create(output);
  ASSERT_NE(info.hash, nullptr);
  // Starts out non-null so that the null check after the call proves the call cleared it.
  asection *interp = s;
  EXPECT_TRUE(obx_elf_size_dynamic_sections(output, nullptr, nullptr, nullptr, nullptr, &info, &interp, nullptr));
  EXPECT_EQ(interp, nullptr);
  EXPECT_TRUE(obx_elf_size_dynsym_hash_dynstr(output, &info));
  EXPECT_FALSE(_obx_elf_merge_sections(output, &info));
  // Reset because the first half left it marked. Its staying at none after the next call shows
  // that nothing is done for a table that is not ELF.
  s->sec_info_type = OBX_SEC_INFO_NONE;
  _obx_elf_link_just_syms(s, &info);
  EXPECT_EQ(s->sec_info_type, OBX_SEC_INFO_NONE);
  _obx_generic_link_hash_table_free(info.hash);
  obx_close(output);
}

}  // namespace
