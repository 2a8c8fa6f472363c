// Program headers of a copied executable: kept when nothing they cover
// changed, rebuilt when a section moved, and never the end of the process
// for a relro segment that cannot be rebuilt or an alignment of 0.  The
// inputs are written from scratch and their program headers edited by hand.
#include "elf_writer.h"

using namespace elf_writing;

namespace {

class ElfCopyHeaders : public ElfWriting {
protected:
  static constexpr flagword exec_flags = OBX_FILE_EXECUTABLE | OBX_FILE_DEMAND_PAGED;

  // .text at 0x80a0 (after the file header and three program headers) and
  // .data at 0x10000, one PT_LOAD each, and an empty PT_NOTE that a test
  // may turn into something else.
  std::string write_input() {
    std::string path = dir + "/in";
    writer w(path, target(), exec_flags);
    asection *text = w.section(".text", code_flags, {0xe3a0002a, 0xef000011}, 0x80a0);
    asection *data = w.section(".data", data_flags, {7, 8}, 0x10000);
    asection *load1[] = {text};
    asection *load2[] = {data};
    EXPECT_TRUE(obx_record_phdr(w.abx, PT_LOAD, FALSE, 0, FALSE, 0, TRUE, TRUE, 1, load1));
    EXPECT_TRUE(obx_record_phdr(w.abx, PT_LOAD, FALSE, 0, FALSE, 0, FALSE, FALSE, 1, load2));
    EXPECT_TRUE(obx_record_phdr(w.abx, PT_NOTE, TRUE, PF_R, FALSE, 0, FALSE, FALSE, 0, nullptr));
    EXPECT_TRUE(obx_set_start_address(w.abx, 0x80a0));
    EXPECT_TRUE(w.finish());
    return path;
  }

  obx *open_input(const std::string &path) {
    obx *ibx = obx_openr(path.c_str(), nullptr);
    EXPECT_TRUE(obx_check_format(ibx, obx_object));
    return ibx;
  }

  // Copies every section of the input, with edit applied to the output's
  // sections before the program headers are copied; answers the copy's
  // success.
  template <class Edit>
  bool copy(obx *ibx, const std::string &out, Edit edit) {
    obx *outbx = obx_openw(out.c_str(), target());
    EXPECT_TRUE(obx_set_format(outbx, obx_object));
    EXPECT_TRUE(obx_set_file_flags(outbx, exec_flags));
    EXPECT_TRUE(obx_set_arch_mach(outbx, obx_arch_arm, 0));
    EXPECT_TRUE(obx_set_start_address(outbx, obx_get_start_address(ibx)));
    for (asection *s = ibx->sections; s != nullptr; s = s->next) {
      asection *o = obx_make_section_with_flags(outbx, s->name, s->flags);
      obx_set_section_size(outbx, o, s->size);
      o->vma = s->vma;
      o->lma = s->lma;
      o->alignment_power = s->alignment_power;
      s->output_section = o;
      s->output_offset = 0;
    }
    edit(outbx);
    bool ok = _obx_elf_copy_private_header_data(ibx, outbx);
    for (asection *s = ibx->sections; ok && s != nullptr; s = s->next) {
      std::vector<obx_byte> bytes(s->size);
      ok = obx_get_section_contents(ibx, s, bytes.data(), 0, s->size) &&
           obx_set_section_contents(outbx, s->output_section, bytes.data(), 0, s->size);
    }
    return obx_close(outbx) && ok;
  }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ElfCopyHeaders, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "big" : "little"; });

TEST_P(ElfCopyHeaders, UnchangedSectionsKeepTheInputsHeaders) {
  std::string in = write_input();
  obx *ibx = open_input(in);
  std::string out = dir + "/out";
  ASSERT_TRUE(copy(ibx, out, [](obx *) {}));
  obx_close(ibx);
  readelf_listing a = listing(in);
  readelf_listing b = listing(out);
  ASSERT_EQ(a.segments.size(), b.segments.size());
  for (std::size_t i = 0; i < a.segments.size(); ++i) {
    EXPECT_EQ(a.segments[i].type, b.segments[i].type) << i;
    EXPECT_EQ(a.segments[i].off, b.segments[i].off) << i;
    EXPECT_EQ(a.segments[i].vaddr, b.segments[i].vaddr) << i;
    EXPECT_EQ(a.segments[i].filesz, b.segments[i].filesz) << i;
    EXPECT_EQ(a.segments[i].align, b.segments[i].align) << i;
  }
  EXPECT_EQ(run(std::string(RUN_EXECUTABLE) + " " + out), 42);
}

// A moved .data rebuilds the headers: its PT_LOAD follows it, the empty
// note stays, and the program still runs.
TEST_P(ElfCopyHeaders, MovedSectionRebuildsTheHeaders) {
  std::string in = write_input();
  obx *ibx = open_input(in);
  std::string out = dir + "/out";
  ASSERT_TRUE(copy(ibx, out, [](obx *outbx) {
    asection *data = obx_get_section_by_name(outbx, ".data");
    data->vma = data->lma = 0x20000;
  }));
  obx_close(ibx);
  EXPECT_TRUE(reported().empty());
  readelf_listing l = listing(out);
  ASSERT_EQ(l.segments.size(), 3u);
  EXPECT_EQ(l.segments[0].type, "LOAD");
  EXPECT_EQ(l.segments[0].vaddr, 0x8000u);
  EXPECT_EQ(l.segments[1].type, "LOAD");
  EXPECT_EQ(l.segments[1].vaddr, 0x20000u);
  EXPECT_EQ(l.segments[2].type, "NOTE");
  EXPECT_EQ(run(std::string(RUN_EXECUTABLE) + " " + out), 42);
}

// A relro segment that matches no PT_LOAD, has no size of its own or keeps
// no sections cannot be rebuilt: it becomes PT_NULL and the copy goes on.
TEST_P(ElfCopyHeaders, RelroThatCannotBeRebuiltBecomesNull) {
  struct row {
    const char *what;
    obx_vma vaddr;
    obx_vma filesz, memsz;
  };
  const row rows[] = {
      {"covers .data, matches no load", 0x10000, 8, 12},
      {"covers nothing", 0x30000, 4, 4},
  };
  for (const row &r : rows) {
    std::string in = write_input();
    obx *ibx = open_input(in);
    Elf_Internal_Phdr &relro = elf_tdata(ibx)->phdr[2];
    relro.p_type = PT_ZYX_RELRO;
    relro.p_vaddr = relro.p_paddr = r.vaddr;
    relro.p_paddr += 0x100;
    relro.p_offset = r.vaddr == 0x10000 ? elf_tdata(ibx)->phdr[1].p_offset : 0x30000;
    relro.p_filesz = r.filesz;
    relro.p_memsz = r.memsz;
    std::string out = dir + "/out";
    EXPECT_TRUE(copy(ibx, out, [](obx *) {})) << r.what;
    obx_close(ibx);
    listing(out);
    obx *copied = open_input(out);
    std::vector<Elf_Internal_Phdr> phdrs(3);
    ASSERT_EQ(obx_get_elf_phdrs(copied, phdrs.data()), 3) << r.what;
    obx_close(copied);
    EXPECT_EQ(phdrs[1].p_type, PT_LOAD) << r.what;
    EXPECT_EQ(phdrs[2].p_type, PT_NULL) << r.what;
    EXPECT_EQ(phdrs[2].p_vaddr, 0u) << r.what;
    EXPECT_EQ(phdrs[2].p_memsz, 0u) << r.what;
  }
}

// A copied alignment of 0 (no alignment) is laid out as 1 and kept as 0.
TEST_P(ElfCopyHeaders, ZeroAlignmentIsLaidOutAsOne) {
  std::string in = write_input();
  obx *ibx = open_input(in);
  elf_tdata(ibx)->phdr[1].p_align = 0;
  std::string out = dir + "/out";
  ASSERT_TRUE(copy(ibx, out, [](obx *) {}));
  obx_close(ibx);
  readelf_listing l = listing(out);
  ASSERT_EQ(l.segments.size(), 3u);
  EXPECT_EQ(l.segments[1].align, 0u);
  EXPECT_EQ(l.segments[1].vaddr, 0x10000u);
  EXPECT_EQ(run(std::string(RUN_EXECUTABLE) + " " + out), 42);
}

}  // namespace
