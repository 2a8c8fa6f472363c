// A test-only i386 COFF back end and target vector that run the generic COFF
// routines over the objects clang and llvm-mc make for i686 Windows.  It is
// in no recognition list; a test offers it a file with coff_test_open.
#ifndef TESTS_OBX_SUPPORT_COFF_TEST_VECTOR_H
#define TESTS_OBX_SUPPORT_COFF_TEST_VECTOR_H

#include "libcoff.h"

namespace coff_test {

// The i386 record sizes.
inline constexpr unsigned FILHSZ = 20;
inline constexpr unsigned AOUTSZ = 28;
inline constexpr unsigned SCNHSZ = 40;
inline constexpr unsigned SYMESZ = 18;
inline constexpr unsigned AUXESZ = 18;
inline constexpr unsigned RELSZ = 10;
inline constexpr unsigned LINESZ = 6;
inline constexpr unsigned I386MAGIC = 0x14c;

// Section characteristics the back end reads.
inline constexpr std::uint32_t STYP_CODE = 0x20;
inline constexpr std::uint32_t STYP_DATA = 0x40;
inline constexpr std::uint32_t STYP_BSS = 0x80;
inline constexpr std::uint32_t STYP_LNK_REMOVE = 0x800;
inline constexpr std::uint32_t STYP_LNK_COMDAT = 0x1000;
inline constexpr std::uint32_t STYP_ALIGN_MASK = 0x00F00000;
inline constexpr std::uint32_t STYP_DISCARDABLE = 0x02000000;
inline constexpr std::uint32_t STYP_WRITE = 0x80000000;

// Comdat selections, from a COMDAT section's section-symbol aux entry.
inline constexpr unsigned COMDAT_NODUPLICATES = 1;
inline constexpr unsigned COMDAT_ANY = 2;
inline constexpr unsigned COMDAT_SAME_SIZE = 3;
inline constexpr unsigned COMDAT_EXACT_MATCH = 4;
inline constexpr unsigned COMDAT_ASSOCIATIVE = 5;
inline constexpr unsigned COMDAT_LARGEST = 6;

extern const obxlib::obx_coff_backend_data backend;
extern const obxlib::obx_target vector;

// Opens path and recognises it with the test vector alone; null when the
// open or the recognition fails (the library's error code says why).
obxlib::obx *open(const char *path);
// Recognises an opened descriptor with the test vector alone.
bool recognise(obxlib::obx *abx);

}  // namespace coff_test

#endif
