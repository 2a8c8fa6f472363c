// Stand-ins for the formats whose layers are still to come: each vector
// carries its real name, flavour and byte order and refuses every file.
// A format's own definition replaces its stand-in here.
#include "libobx.h"

namespace obxlib {

namespace {

constexpr obx_target stand_in(const char *name, obx_flavour flavour) {
  obx_target t = obx_target_defaults();
  t.name = name;
  t.flavour = flavour;
  return t;
}

constexpr obx_target elf_stand_in(const char *name, bool big, const obx_target *alternative) {
  obx_target t = stand_in(name, obx_target_elf_flavour);
  obx_target_byte_order(t, big ? OBX_ENDIAN_BIG : OBX_ENDIAN_LITTLE);
  t.ar_pad_char = '/';
  t.ar_max_namelen = 15;
  t.alternative_target = alternative;
  return t;
}

}  // namespace

constinit const obx_target obx_elf32_littlearm_vec = elf_stand_in("elf32-littlearm", false, &obx_elf32_bigarm_vec);
constinit const obx_target obx_elf32_bigarm_vec = elf_stand_in("elf32-bigarm", true, &obx_elf32_littlearm_vec);
constinit const obx_target obx_elf32_little_generic_vec =
    elf_stand_in("elf32-little", false, &obx_elf32_big_generic_vec);
constinit const obx_target obx_elf32_big_generic_vec =
    elf_stand_in("elf32-big", true, &obx_elf32_little_generic_vec);
constinit const obx_target srec_vec = stand_in("srec", obx_target_srec_flavour);
constinit const obx_target symbolsrec_vec = stand_in("symbolsrec", obx_target_srec_flavour);
constinit const obx_target tekhex_vec = stand_in("tekhex", obx_target_tekhex_flavour);
constinit const obx_target binary_vec = stand_in("binary", obx_target_unknown_flavour);
constinit const obx_target ihex_vec = stand_in("ihex", obx_target_ihex_flavour);

const char *_obx_elf_group_name(const asection *) { return nullptr; }

}  // namespace obxlib
