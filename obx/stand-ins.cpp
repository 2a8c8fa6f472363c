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
  t._obx_gc_sections = obx_generic_gc_sections;
  t._obx_merge_sections = obx_generic_merge_sections;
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

constinit const obx_target tekhex_vec = text_stand_in("tekhex", obx_target_tekhex_flavour);

}  // namespace obxlib
