// A test-only ARM back end: copies of the two ARM vectors and their
// back-end record, never installed, whose relocate-section hook applies the
// few ARM relocation kinds plain ARM code needs (NONE, ABS32, REL32, PREL31,
// CALL, JUMP24) through the relocation engine and whose relocation classes
// name ARM's relative, PLT and copy kinds, so that ELF final links can be
// tested before the ARM back end relocates.  Inputs and outputs of a link
// both use these vectors.
#ifndef TESTS_OBX_SUPPORT_ARM_TEST_BACKEND_H
#define TESTS_OBX_SUPPORT_ARM_TEST_BACKEND_H

#include "elf-obx.h"

#include <string>

namespace armtest {

const obxlib::obx_target &arm_test_vector(bool big_endian);

// Opens an input for reading with the test vector of its byte order;
// none when it is no ARM ELF file or archive.
obxlib::obx *open_with_test_vector(const std::string &path);

}  // namespace armtest

#endif
