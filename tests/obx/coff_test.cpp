/*
 * Checks when a section has a comdat name, both through the direct query and through the %A
 * directive of the default error handler. The fixture builds one COFF-flavoured and one S-record
 * descriptor, and CoffSections hangs COFF data on chosen sections. A name is expected when the
 * flavour, the data and a comdat are all present.
 */
#include <gtest/gtest.h>

#include "coff_comdat_fixture.h"

namespace {

using namespace obxlib;
using namespace cofftest;

// The attached records live in a member, so they outlast both descriptors, which TearDown deletes
// first.
class ComdatQuery : public testing::Test {
protected:
  void SetUp() override {
    coff = descriptor("c.obj", &coff_flavoured_vec);
    other = descriptor("s.srec", &srec_vec);
  }
  void TearDown() override {
    _obx_delete_obx(coff);
    _obx_delete_obx(other);
  }
  static obx *descriptor(const char *name, const obx_target *vector) {
    obx *abx = _obx_new_obx();
    abx->filename = name;
    abx->xvec = vector;
    return abx;
  }
  // The handler writes to stderr, so the capture has to start before the call.
  static std::string report(const char *format, const asection *section) {
    testing::internal::CaptureStderr();
    _obx_default_error_handler(format, section);
    return testing::internal::GetCapturedStderr();
  }
  obx *coff = nullptr;
  obx *other = nullptr;
  CoffSections data;
};

TEST_F(ComdatQuery, OnlyACoffSectionWithCoffDataHasAComdat) {
  asection *with = obx_make_section(coff, ".text$f");
  asection *without_comdat = obx_make_section(coff, ".data");
  asection *bare = obx_make_section(coff, ".bss");
  asection *foreign = obx_make_section(other, ".text$f");
  data.attach(with, "f");
  data.attach(without_comdat, nullptr);
  // This section gets real comdat data, so its null result below comes from the descriptor's
  // flavour and not from missing data.
  data.attach(foreign, "f");

  const coff_comdat_info *comdat = obx_coff_get_comdat_section(coff, with);
  ASSERT_NE(comdat, nullptr);
  EXPECT_STREQ(comdat->name, "f");
  EXPECT_EQ(obx_coff_get_comdat_section(coff, without_comdat), nullptr);
  EXPECT_EQ(obx_coff_get_comdat_section(coff, bare), nullptr);
  EXPECT_EQ(obx_coff_get_comdat_section(other, foreign), nullptr);
  EXPECT_EQ(obx_coff_get_comdat_section(coff, obx_abs_section), nullptr);
}

TEST_F(ComdatQuery, SectionDirectiveNamesTheComdatOfACoffSection) {
  asection *with = obx_make_section(coff, ".text$f");
  asection *without_comdat = obx_make_section(coff, ".data");
  asection *foreign = obx_make_section(other, ".rodata");
  data.attach(with, "?f@@YAHXZ");
  data.attach(without_comdat, nullptr);
  // The name "g" must not appear in the message, as the owner is not of COFF flavour.
  data.attach(foreign, "g");

  EXPECT_EQ(report("in %A", with), "OBX: in .text$f[?f@@YAHXZ]\n");
  EXPECT_EQ(report("in %A", without_comdat), "OBX: in .data\n");
  EXPECT_EQ(report("in %A", foreign), "OBX: in .rodata\n");
}

}  // namespace
