// A copy of one object file into a new descriptor of the same target, made
// through the library's public calls the way an object-copy tool makes it:
// file flags, architecture, start address, sections with their format data,
// symbols with theirs, relocations, contents, the descriptor's format data
// and its program headers.  For tests, fuzz targets and benchmarks only.
#ifndef TESTS_OBX_SUPPORT_COPY_H
#define TESTS_OBX_SUPPORT_COPY_H

#include "obx.h"

#include <string>
#include <vector>

namespace obx_test {

// What may change on the way: sections left out, sections whose address
// (virtual and load) moves by a signed amount, sections given a new size
// (contents cut off or padded with zeros).
struct section_move {
  std::string name;
  obxlib::obx_signed_vma by;
};
struct section_resize {
  std::string name;
  obxlib::obx_size_type size;
};
struct copy_options {
  std::vector<std::string> drop{};
  std::vector<section_move> move{};
  std::vector<section_resize> resize{};
};

// Copies the recognised object in into out, a descriptor of in's target
// opened for writing (a file or memory) on which nothing has been written.
// Tables that out keeps until it is closed live on out's arena; in must
// stay open until then.  Answers false with the library's error code set
// when a step fails; out is then left for the caller to close or discard.
bool copy_object(obxlib::obx *in, obxlib::obx *out, const copy_options &options = {});

// Recognises the file from (as the named target, or as any when none is
// named) and copies it into a new file to of the same target; both are
// closed.  Answers whether every step and the closing of the copy
// succeeded.
bool copy_file(const std::string &from, const std::string &to, const copy_options &options = {},
               const char *target = nullptr);

// Copies in into a descriptor in memory and makes it readable, recognised
// again: answers it (the caller closes it), or null when the copy, the
// write or the recognition failed.
obxlib::obx *copy_to_memory(obxlib::obx *in, const copy_options &options = {});

}  // namespace obx_test

#endif
