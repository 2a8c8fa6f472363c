// Stand-ins for the formats whose layers are still to come: each vector
// carries its real name, flavour and byte order and refuses every file.
// A format's own definition replaces its stand-in here.
#include "archive.h"

namespace obxlib {

namespace {

constexpr obx_target stand_in(const char *name, obx_flavour flavour) {
  obx_target t = obx_target_defaults();
  t.name = name;
  t.flavour = flavour;
  return t;
}

// The text formats' slots for archives whose members they are.
constexpr obx_target text_stand_in(const char *name, obx_flavour flavour) {
  obx_target t = stand_in(name, flavour);
  obx_target_archive_member(t);
  obx_target_generic_linker(t);
  return t;
}

}  // namespace

// Relocated contents need the relocation engine; until then nothing is read.
obx_byte *obx_generic_get_relocated_section_contents(obx *, obx_link_info *, obx_link_order *, obx_byte *,
                                                     obx_boolean, asymbol **) {
  obx_set_error(obx_error_invalid_operation);
  return nullptr;
}

constinit const obx_target tekhex_vec = text_stand_in("tekhex", obx_target_tekhex_flavour);

}  // namespace obxlib
