// The generic COFF routines that other formats reach: the comdat query.
#include "coff.h"

namespace obxlib {

coff_comdat_info *obx_coff_get_comdat_section(const obx *abx, const asection *section) {
  if (abx == nullptr || abx->xvec == nullptr || abx->xvec->flavour != obx_target_coff_flavour)
    return nullptr;
  const coff_section_tdata *data = coff_section_data(section);
  return data != nullptr ? data->comdat : nullptr;
}

}  // namespace obxlib
