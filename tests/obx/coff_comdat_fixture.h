// Descriptors of a COFF-flavoured vector whose sections carry COFF section
// data, for the tests of the comdat query and what asks it.
#ifndef TESTS_OBX_COFF_COMDAT_FIXTURE_H
#define TESTS_OBX_COFF_COMDAT_FIXTURE_H

#include "coff.h"

#include <deque>

namespace cofftest {

using namespace obxlib;

inline const obx_target coff_flavoured_vec = [] {
  obx_target t = srec_vec;
  t.name = "coff-test";
  t.flavour = obx_target_coff_flavour;
  return t;
}();

// Owns the COFF data given to sections; each section gets its own record.
class CoffSections {
public:
  // Gives the section COFF data, with a comdat of that name unless null.
  void attach(asection *section, const char *comdat) {
    coff_section_tdata &data = tdata_.emplace_back();
    if (comdat != nullptr) {
      coff_comdat_info &info = comdats_.emplace_back();
      info.name = comdat;
      info.symbol = static_cast<long>(comdats_.size());
      data.comdat = &info;
    }
    section->used_by_obx = &data;
  }

private:
  std::deque<coff_section_tdata> tdata_;
  std::deque<coff_comdat_info> comdats_;
};

}  // namespace cofftest

#endif
