// libFuzzer target: any bytes as a symbol name, through obx_demangle, every
// demangling style under several option sets (the older styles also with
// their own bits), the V3 callback form (whose pieces must stay within the
// printer's buffer), the constructor and destructor queries and the
// operator-name conversions.
#include "demangle.h"
#include "obx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check_piece(const char *text, std::size_t length, void *opaque) {
  if (length > 255 || text[length] != '\0')
    std::abort();
  *static_cast<std::size_t *>(opaque) += length;
}

constexpr int option_sets[] = {
    0,
    kest::DEMANGLE_PARAMS | kest::DEMANGLE_ANSI,
    kest::DEMANGLE_PARAMS | kest::DEMANGLE_TYPES | kest::DEMANGLE_VERBOSE,
    kest::DEMANGLE_PARAMS | kest::DEMANGLE_JAVA | kest::DEMANGLE_RET_POSTFIX,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string name(reinterpret_cast<const char *>(data), size);
  const char *mangled = name.c_str();
  for (int options : option_sets) {
    std::free(obxlib::obx_demangle(nullptr, mangled, options | kest::zyx_v3_demangling));
    for (const kest::demangler_engine *e = kest::libkest_demanglers; e->demangling_style_name != nullptr; ++e) {
      kest::cplus_demangle_set_style(e->demangling_style);
      std::free(kest::cplus_demangle(mangled, options));
    }
    kest::cplus_demangle_set_style(kest::auto_demangling);
    std::size_t delivered = 0;
    kest::cplus_demangle_v3_callback(mangled, options, check_piece, &delivered);
    if (delivered > (std::size_t{1} << 20))
      std::abort();
  }
  // The older styles and auto, each with its own bit.
  for (int style : {kest::auto_demangling, kest::zyx_demangling, kest::lucid_demangling, kest::arm_demangling,
                    kest::hp_demangling, kest::edg_demangling})
    for (int options : {0, kest::DEMANGLE_PARAMS, kest::DEMANGLE_PARAMS | kest::DEMANGLE_ANSI, kest::DEMANGLE_JAVA})
      std::free(kest::cplus_demangle(mangled, style | options));
  std::string opname(32 * size + 64, '\0');
  kest::cplus_demangle_opname(mangled, opname.data(), 0);
  kest::cplus_demangle_opname(mangled, opname.data(), kest::DEMANGLE_ANSI);
  kest::cplus_mangle_opname(mangled, 0);
  kest::cplus_mangle_opname(mangled, kest::DEMANGLE_ANSI);
  std::free(kest::java_demangle_v3(mangled));
  kest::is_zyx_v3_mangled_ctor(mangled);
  kest::is_zyx_v3_mangled_dtor(mangled);
  return 0;
}
