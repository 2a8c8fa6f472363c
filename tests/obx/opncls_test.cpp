// Descriptors: creation paths, directions, the arena, save and restore
// around a probe, in-memory round trips and the small accessors.
#include "test_files.h"

#include "libobx.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace obxlib;

namespace {

// Checks how a descriptor is made, opened, probed, written to memory and closed, by calling the
// library and then reading the descriptor's own fields. writer_vector copies the default target
// and gives it just enough hooks to accept the object format; tests put the resulting writer_vec
// into xvec when they need that behaviour. Descriptors from _obx_new_obx are released with
// _obx_delete_obx, while those from obx_create and obx_openr go through obx_close. The error code
// outlives the call that set it, so tests clear it before many of the refusals they check. The two
// heap helpers serve the failed-save death test.
obx_target writer_vector() {
  obx_target t = obx_target_defaults();
  t.name = "writer";
  // obx_set_file_flags measures its argument against this set: OBX_FILE_HAS_RELOCS passes,
  // OBX_FILE_HAS_SYMBOLS is refused.
  t.object_flags = OBX_FILE_HAS_RELOCS | OBX_FILE_EXECUTABLE;
  // Just the obx_object slots get hooks that succeed; the archive slot keeps the default, which
  // SetFormatRules needs for its refusal.
  t._obx_set_format[obx_object] = obx_true;
  t._obx_write_contents[obx_object] = obx_true;
  return t;
}
const obx_target writer_vec = writer_vector();

class Descriptor : public ScratchDir {};

// The expected ids are absolute numbers, so the counter has to stand at zero when this test
// begins.
TEST_F(Descriptor, IdsCountFromZeroInCreationOrder) {
  obx *a = _obx_new_obx();
  obx *b = _obx_new_obx();
  EXPECT_EQ(a->id, 0u);
  EXPECT_EQ(b->id, 1u);
  EXPECT_EQ(a->format, obx_unknown);
  EXPECT_EQ(a->direction, no_direction);
  EXPECT_EQ(a->section_htab.size, 251u);
  EXPECT_EQ(a->arch_info, &obx_default_arch_struct);
  _obx_delete_obx(a);
  _obx_delete_obx(b);
}

TEST_F(Descriptor, OpenKeepsTheCallersNameAndChoosesTheDefaultTarget) {
  std::string path = write_file("a.o", "data");
  obx *abx = obx_openr(path.c_str(), nullptr);
  ASSERT_NE(abx, nullptr);
  // This compares addresses, not text: the descriptor borrows the caller's string, so path has to
  // outlive it.
  EXPECT_EQ(abx->filename, path.c_str());
  EXPECT_EQ(abx->xvec, &obx_elf32_littlearm_vec);
  EXPECT_TRUE(abx->target_defaulted);
  EXPECT_TRUE(abx->cacheable);
  EXPECT_TRUE(abx->opened_once);
  EXPECT_EQ(abx->iovec, &cache_iovec);
  EXPECT_TRUE(obx_close(abx));
}

TEST_F(Descriptor, OpenFailures) {
  std::string path = write_file("a.o", "data");
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_openr((dir + "/missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_system_call);
  EXPECT_EQ(obx_openr(path.c_str(), "no-such-target"), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_target);
  EXPECT_EQ(obx_openw(path.c_str(), "no-such-target"), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_target);
}

TEST_F(Descriptor, DirectionFollowsTheOpenMode) {
  std::string path = write_file("a.o", "data");
  // A plus anywhere in the mode gives both_direction whatever the first letter is: "a+" is both,
  // "ab" is write_direction.
  const std::pair<const char *, obx_direction> cases[] = {
      {"rb", read_direction},  {"r", read_direction},   {"r+b", both_direction}, {"r+", both_direction},
      {"w+", both_direction},  {"a+", both_direction},  {"wb", write_direction}, {"ab", write_direction},
  };
  for (auto [mode, direction] : cases) {
    obx *abx = obx_fopen(path.c_str(), "srec", mode, -1);
    ASSERT_NE(abx, nullptr) << mode;
    EXPECT_EQ(abx->direction, direction) << mode;
    EXPECT_FALSE(abx->target_defaulted);
    EXPECT_EQ(abx->xvec, &srec_vec);
    EXPECT_TRUE(obx_close_all_done(abx));
  }
}

TEST_F(Descriptor, ArenaBlocksAreRoundedToEightBytes) {
  obx *abx = _obx_new_obx();
  // A request for zero bytes still takes a block of 8, so a and b differ; the 9 bytes of b take
  // 16.
  auto *a = static_cast<char *>(obx_alloc(abx, 0));
  auto *b = static_cast<char *>(obx_alloc(abx, 9));
  auto *c = static_cast<char *>(obx_alloc(abx, 1));
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(c - b, 16);
  auto *z = static_cast<unsigned char *>(obx_zalloc2(abx, 3, 5));
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(z[i], 0);
  obx_set_error(obx_error_no_error);
  // 0xFFFF * 0xFFFF is 0xFFFE0001, which still fits 32 bits, so a block of almost 4 GiB is really
  // asked for and granted; 0x10000 * 0x10000 is 2^32 and is refused.
  EXPECT_NE(obx_alloc2(abx, 0xFFFF, 0xFFFF), nullptr);
  EXPECT_EQ(obx_alloc2(abx, 0x10000, 0x10000), nullptr);
  EXPECT_EQ(obx_zalloc2(abx, 0x10000, 0x10000), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_no_memory);
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_alloc(abx, 0xFFFFFFFFu), nullptr);  // the rounding would wrap
  EXPECT_EQ(obx_get_error(), obx_error_no_memory);
  obx_release(abx, b);
  EXPECT_EQ(obx_alloc(abx, 4), b);  // b and everything after it were freed
  _obx_delete_obx(abx);
}

TEST_F(Descriptor, RestoreAfterAProbeLeavesTheDescriptorAsBefore) {
  obx *abx = _obx_new_obx();
  abx->xvec = &writer_vec;
  asection *kept = obx_make_section(abx, ".kept");
  const obx_arch_info other = obx_default_arch_struct;
  abx->arch_info = &other;
  abx->flags = OBX_FILE_IN_MEMORY | OBX_FILE_HAS_SYMBOLS;
  int format_data;
  abx->tdata.any = &format_data;

  obx_preserve preserve;
  ASSERT_TRUE(obx_preserve_save(abx, &preserve));
  // The save hands the probe an empty descriptor: no sections, no format data, the default
  // architecture and, of the two flags set above, just OBX_FILE_IN_MEMORY.
  EXPECT_EQ(abx->sections, nullptr);
  EXPECT_EQ(abx->flags, OBX_FILE_IN_MEMORY);
  EXPECT_EQ(abx->arch_info, &obx_default_arch_struct);
  EXPECT_EQ(abx->tdata.any, nullptr);
  EXPECT_EQ(obx_get_section_by_name(abx, ".kept"), nullptr);
  // Restoring frees the arena from the marker on, so the marker is allocated before anything that
  // the probe makes.
  preserve.marker = obx_alloc(abx, 1);
  obx_make_section(abx, ".probe");
  abx->flags |= OBX_FILE_EXECUTABLE;

  obx_preserve_restore(abx, &preserve);
  EXPECT_EQ(abx->sections, kept);
  // The tail pointer and the count have to come back together with the list head, or the next
  // section made would be linked in at the wrong place.
  EXPECT_EQ(abx->section_last, kept);
  EXPECT_EQ(abx->section_count, 1u);
  EXPECT_EQ(abx->flags, OBX_FILE_IN_MEMORY | OBX_FILE_HAS_SYMBOLS);
  EXPECT_EQ(abx->arch_info, &other);
  EXPECT_EQ(abx->tdata.any, &format_data);
  EXPECT_EQ(obx_get_section_by_name(abx, ".kept"), kept);
  EXPECT_EQ(obx_get_section_by_name(abx, ".probe"), nullptr);
  EXPECT_EQ(preserve.marker, nullptr);
  void *marker_place = obx_alloc(abx, 1);
  _obx_delete_obx(abx);
  EXPECT_NE(marker_place, nullptr);
}

TEST_F(Descriptor, ReleasedMarkerIsTheNextBlockHandedOut) {
  obx *abx = _obx_new_obx();
  abx->xvec = &writer_vec;
  obx_preserve preserve;
  ASSERT_TRUE(obx_preserve_save(abx, &preserve));
  void *marker = obx_alloc(abx, 1);
  preserve.marker = marker;
  // A second block behind the marker, so that getting the marker's address again shows that the
  // arena went back past both.
  obx_alloc(abx, 64);
  obx_preserve_restore(abx, &preserve);
  EXPECT_EQ(obx_alloc(abx, 1), marker);
  _obx_delete_obx(abx);
}

TEST_F(Descriptor, FinishKeepsTheProbesState) {
  obx *abx = _obx_new_obx();
  abx->xvec = &writer_vec;
  obx_make_section(abx, ".old");
  obx_preserve preserve;
  ASSERT_TRUE(obx_preserve_save(abx, &preserve));
  asection *made = obx_make_section(abx, ".new");
  obx_preserve_finish(abx, &preserve);
  EXPECT_EQ(abx->sections, made);
  EXPECT_EQ(obx_get_section_by_name(abx, ".new"), made);
  _obx_delete_obx(abx);
}

#if defined(__SANITIZE_ADDRESS__)
#define OBX_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature; the nested #if keeps the query away from preprocessors that
// do not know it.
#define OBX_TEST_UNDER_ASAN 1
#endif
#endif

#ifndef OBX_TEST_UNDER_ASAN
// Takes every block the heap still has once the address space is capped a
// little above what the process uses; the blocks chain through themselves.
void *exhaust_heap() {
  std::FILE *statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1)
    std::_Exit(2);
  std::fclose(statm);
  // The first number in statm is the address space in pages: with 10000 pages of 4096 bytes the
  // cap is 40960000 + 8388608 = 49348608 bytes.
  rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8u << 20);
  // The hard limit drops along with the soft one, and an ordinary process cannot raise it again,
  // so this function belongs in a child process.
  rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    std::_Exit(2);
  void *hog = nullptr;
  // Blocks of 64 KiB use up the space quickly, then blocks of 16 bytes fill the gaps that are
  // left, so that small requests fail too. Either size has room for the link.
  for (std::size_t size : {std::size_t{1} << 16, std::size_t{16}})
    while (void *block = std::malloc(size)) {
      *static_cast<void **>(block) = hog;
      hog = block;
    }
  return hog;
}

void give_back(void *hog) {
  while (hog != nullptr) {
    // The link lies inside the block, so it has to be read before the block is freed.
    void *next = *static_cast<void **>(hog);
    std::free(hog);
    hog = next;
  }
}
#endif

TEST(DescriptorDeathTest, FailedSaveLeavesTheDescriptorWhole) {
#ifdef OBX_TEST_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator does not run out quietly";
#else
  // The statement runs in a child process, so the cap and the drained heap do not reach the other
  // tests. The heap is given back before the checks, because the steps after the save may need
  // memory. Status 0 means that the save failed and the section table kept its memory, its buckets
  // and .kept; 3 means that one of these did not hold; 2 comes from exhaust_heap when the cap
  // cannot be set.
  EXPECT_EXIT(
      {
        obx *abx = _obx_new_obx();
        abx->xvec = &writer_vec;
        asection *kept = obx_make_section(abx, ".kept");
        obx_hash_table before = abx->section_htab;
        void *hog = exhaust_heap();
        obx_preserve preserve;
        bool saved = obx_preserve_save(abx, &preserve);
        give_back(hog);
        bool whole = !saved && abx->section_htab.memory == before.memory &&
                     abx->section_htab.table == before.table && obx_get_section_by_name(abx, ".kept") == kept;
        _obx_delete_obx(abx);
        std::_Exit(whole ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
#endif
}

TEST_F(Descriptor, InMemoryDescriptorIsWrittenThenReadBack) {
  obx *abx = obx_create("mem", nullptr);
  ASSERT_NE(abx, nullptr);
  abx->xvec = &writer_vec;
  // obx_create leaves the descriptor at no_direction, so the first call succeeds; the second finds
  // it already writable and is refused.
  EXPECT_TRUE(obx_make_writable(abx));
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_make_writable(abx));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  ASSERT_TRUE(obx_set_format(abx, obx_object));
  obx_make_section(abx, ".s");
  EXPECT_EQ(obx_bwrite("payload", 7, abx), 7u);

  ASSERT_TRUE(obx_make_readable(abx));
  EXPECT_EQ(abx->direction, read_direction);
  EXPECT_EQ(abx->flags, OBX_FILE_IN_MEMORY);
  EXPECT_TRUE(abx->target_defaulted);
  EXPECT_EQ(abx->format, obx_unknown);  // no listed target takes the bytes
  EXPECT_EQ(abx->sections, nullptr);
  EXPECT_EQ(obx_get_section_by_name(abx, ".s"), nullptr);
  // Eight zeroed bytes for a read of seven: the write above left the terminator out, and the text
  // comparison needs one.
  char back[8] = {};
  EXPECT_EQ(obx_seek(abx, 0, SEEK_SET), 0);
  EXPECT_EQ(obx_bread(back, 7, abx), 7u);
  EXPECT_STREQ(back, "payload");
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_make_readable(abx));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  EXPECT_TRUE(obx_close(abx));
}

TEST_F(Descriptor, MakeReadableNeedsAWrittenInMemoryDescriptor) {
  std::string path = write_file("a.o", "data");
  obx *abx = obx_openr(path.c_str(), nullptr);
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_make_readable(abx));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  obx_close(abx);
}

TEST_F(Descriptor, CreateWithoutATemplateChoosesTheTargetAsTheOpensDo) {
  obx *abx = obx_create("new", nullptr);
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(abx->xvec, &obx_elf32_littlearm_vec);
  EXPECT_TRUE(abx->target_defaulted);
  EXPECT_EQ(abx->direction, no_direction);
  obx_close(abx);

  setenv("ZYXTARGET", "ihex", 1);
  abx = obx_create("new", nullptr);
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(abx->xvec, &ihex_vec);
  EXPECT_FALSE(abx->target_defaulted);
  obx_close(abx);

  // An unknown name in the variable is not replaced by the default vector; the creation fails.
  setenv("ZYXTARGET", "no-such-target", 1);
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_create("new", nullptr), nullptr);
  EXPECT_EQ(obx_get_error(), obx_error_invalid_target);
  // The environment belongs to the whole process: left set, the variable would make later
  // creations without a template fail.
  unsetenv("ZYXTARGET");
}

TEST_F(Descriptor, CreateWithATemplateTakesItsTargetAndSetsTheObjectFormat) {
  obx *templ = _obx_new_obx();
  templ->xvec = &writer_vec;
  obx *abx = obx_create("new", templ);
  ASSERT_NE(abx, nullptr);
  EXPECT_EQ(abx->xvec, &writer_vec);
  EXPECT_EQ(abx->format, obx_object);
  obx_close(abx);
  _obx_delete_obx(templ);
}

TEST_F(Descriptor, FileFlagsOnlyForAnObjectBeingWrittenAndOnlyTheTargetsOwn) {
  obx *abx = obx_create("new", nullptr);
  abx->xvec = &writer_vec;
  abx->format = obx_unknown;  // the default vector has made it an object
  obx_set_error(obx_error_no_error);
  // OBX_FILE_HAS_RELOCS is in the target's own set, so it is the unknown format alone that refuses
  // it here.
  EXPECT_FALSE(obx_set_file_flags(abx, OBX_FILE_HAS_RELOCS));
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
  ASSERT_TRUE(obx_set_format(abx, obx_object));
  EXPECT_TRUE(obx_set_file_flags(abx, OBX_FILE_HAS_RELOCS));
  EXPECT_FALSE(obx_set_file_flags(abx, OBX_FILE_HAS_SYMBOLS));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  EXPECT_EQ(abx->flags, OBX_FILE_HAS_SYMBOLS);  // stored all the same
  abx->direction = read_direction;
  EXPECT_FALSE(obx_set_file_flags(abx, OBX_FILE_HAS_RELOCS));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  // The direction was overwritten by hand and goes back to what obx_create gave it before the
  // close.
  abx->direction = no_direction;
  obx_close(abx);
}

TEST_F(Descriptor, SetFormatRules) {
  obx *abx = obx_create("new", nullptr);
  abx->xvec = &writer_vec;
  abx->format = obx_unknown;  // the default vector has made it an object
  EXPECT_FALSE(obx_set_format(abx, obx_archive));  // the vector cannot make archives
  EXPECT_EQ(abx->format, obx_unknown);
  EXPECT_TRUE(obx_set_format(abx, obx_object));
  // Asking for the present format again succeeds; moving on to another one is refused.
  EXPECT_TRUE(obx_set_format(abx, obx_object));
  EXPECT_FALSE(obx_set_format(abx, obx_core));
  abx->direction = read_direction;
  obx_set_error(obx_error_no_error);
  EXPECT_FALSE(obx_set_format(abx, obx_object));
  EXPECT_EQ(obx_get_error(), obx_error_invalid_operation);
  abx->direction = no_direction;
  obx_close(abx);
}

TEST_F(Descriptor, SmallAccessors) {
  // A target without ELF data: the ELF answers have their own tests.
  obx *abx = obx_create("new", nullptr);
  abx->xvec = obx_find_target("srec", nullptr);
  EXPECT_TRUE(obx_set_start_address(abx, 0x8000));
  EXPECT_EQ(obx_get_start_address(abx), 0x8000u);
  EXPECT_EQ(obx_get_arch_size(abx), -1);
  obx_set_error(obx_error_no_error);
  EXPECT_EQ(obx_get_sign_extend_vma(abx), -1);
  EXPECT_EQ(obx_get_error(), obx_error_wrong_format);
  EXPECT_EQ(obx_get_gp_size(abx), 0u);
  EXPECT_FALSE(obx_alt_mach_code(abx, 1));
  EXPECT_TRUE(obx_record_phdr(abx, 1, FALSE, 0, FALSE, 0, FALSE, FALSE, 0, nullptr));
  char text[16];
  obx_sprintf_vma(abx, text, 0x1234abcd);
  EXPECT_STREQ(text, "1234abcd");
  obx_sprintf_vma(abx, text, 0x1f);
  EXPECT_STREQ(text, "0000001f");
  const char *end = nullptr;
  // The scan accepts the 0x prefix in base 16, stops at the first character that is no digit and
  // leaves end pointing at it.
  EXPECT_EQ(obx_scan_vma("0x10z", &end, 16), 0x10u);
  EXPECT_STREQ(end, "z");
  obx_close(abx);
}

TEST(DescriptorDeathTest, InternalErrorsOfTheAccessors) {
  // The last argument is matched against what the child writes to stderr, so the numbers in these
  // messages are part of the expectation.
  EXPECT_EXIT(_obx_set_gp_value(nullptr, 0), testing::ExitedWithCode(1), "obx line 1028 in _obx_set_gp_value");
  EXPECT_EXIT(obx_emul_get_maxpagesize("srec"), testing::ExitedWithCode(1),
              "obx line 1632 in obx_emul_get_maxpagesize");
  EXPECT_EXIT(obx_emul_get_commonpagesize("nothing"), testing::ExitedWithCode(1),
              "obx line 1704 in obx_emul_get_commonpagesize");
}

}  // namespace
