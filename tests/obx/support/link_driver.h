// The test-only link driver: runs a test's link plan through the library's
// link operations as a linker would, recording every callback.  Never
// installed; later link steps (sizing, glue, dynamic sections, collection)
// are added here as hooks of the plan.
#ifndef TESTS_OBX_SUPPORT_LINK_DRIVER_H
#define TESTS_OBX_SUPPORT_LINK_DRIVER_H

#include "genlink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace linkdriver {

using namespace obxlib;

// One output section: placed at its address, or after the previous one,
// holding the input sections whose names match its patterns, in pattern
// order, then input order, then section order.
struct output_section {
  std::string name;
  std::optional<obx_vma> address;
  std::vector<std::string> patterns;
  // The bytes that fill the gaps alignment leaves between inputs; none
  // leaves them zero.
  std::vector<obx_byte> fill;
};

// A symbol the plan defines: absolute, or at the start or end of an output
// section.
struct plan_symbol {
  enum class place { absolute, section_start, section_end };
  std::string name;
  place where = place::absolute;
  obx_vma value = 0;
  std::string section;
};

// One version node of the caller's list: its global and local patterns
// (shell wildcards) and the names of the nodes it depends on.  An empty
// name first in the list is the anonymous node.
struct version_node {
  std::string name;
  std::vector<std::string> globals;
  std::vector<std::string> locals;
  std::vector<std::string> deps;
};

// The dynamic sizing of an ELF link, run after mapping: constant and string
// merging when asked, then both sizing operations with these arguments.
struct dynamic_sizing {
  std::optional<std::string> soname;
  std::optional<std::string> rpath;
  std::optional<std::string> filter;
  std::vector<std::string> auxiliary_filters;
  std::vector<version_node> versions;
  bool merge_sections = false;
};

// Steps a plan replaces; each left empty does the default.
struct plan_steps {
  std::function<obx_link_hash_table *(obx *)> make_table;
  std::function<void(obx_link_hash_table *)> free_table;
  std::function<obx_boolean(obx *, obx_link_info *)> add_symbols;
  std::function<void(obx *, asection *, obx_link_info *)> section_already_linked;
  // After the options are set and the table made, before any input.
  std::function<bool(obx_link_info *)> target_options;
  // After symbol input, before anything else looks at the inputs; answers
  // false to fail the link.
  std::function<bool(obx_link_info *)> inputs_added;
  // Opens one input; by default obx_openr with the plan's input target.
  std::function<obx *(const std::string &)> open_input;
  // Before placement (and before the dynamic sizing); answers false to fail
  // the link.
  std::function<bool(obx_link_info *)> sizing;
  // After placement and the discarding of frame and stabs entries of
  // removed code (which places again when it changes a section), before
  // the final link; answers false to fail the link.
  std::function<bool(obx *, obx_link_info *)> placed;
  std::function<obx_boolean(obx *, obx_link_info *)> final_link;
};

// The ARM link options, set right after an ARM link table is made.
struct arm_link_options {
  bool target1_is_rel = false;
  std::string target2 = "rel";
  int fix_v4bx = 0;
  bool use_blx = false;
  bool pic_veneer = false;
  bool no_enum_size_warning = false;
  // A BE8 image: code byte-swapped to little-endian.
  bool be8 = false;
  // The VFP11 fix asked for: 0 default, 1 none, 2 scalar, 3 vector.
  int vfp11_fix = 0;
};

struct link_plan {
  // The output file; empty links into memory, under output_name.
  std::string output_path;
  std::string output_name = "memory";
  std::string output_target;
  // The output's vector when it stands in no list (a test back end's);
  // output_target is then unused.
  const obx_target *output_vector = nullptr;
  bool relocatable = false;
  // Sets the link configuration's flags beyond those below.
  std::function<void(obx_link_info *)> options;
  obx_link_strip strip = strip_none;
  obx_link_discard discard = discard_none;
  // Names kept under strip_some.
  std::vector<std::string> keep;
  // The output section that receives one file symbol per input; empty for none.
  std::string object_symbols_section;
  std::vector<std::string> inputs;
  // Input target, or empty to recognise.
  std::string input_target;
  // The output sections in order; a relocatable plan without any gives each
  // input section name its own, in order of first appearance.  The dynamic
  // object's linker-made sections that no pattern takes go to output
  // sections of their own names (the plan's, or new ones after the plan's):
  // ".got.plt" then ".got" into ".got", the allocated dynamic relocation
  // sections but the PLT's into ".rel.dyn" (".rela.dyn") just before
  // ".rel.plt" (".rela.plt").
  std::vector<output_section> sections;
  // Input sections whose names match are left out of the output.
  std::vector<std::string> discard_patterns;
  std::vector<plan_symbol> symbols;
  // The entry symbol, or empty for none.  When the options set gc_sections
  // the link collects unused sections after symbol input, from the entry
  // and the sections a linker script keeps (".eh_frame", the init, fini
  // and preinit arrays, allocated notes).
  std::string entry;
  // With an ELF output: sizes the dynamic sections; with eh_frame_hdr set
  // the first ordinary input also gets the ".eh_frame_hdr" section.
  std::optional<dynamic_sizing> dynamic;
  // Without these an ARM link keeps the table's initial settings.
  std::optional<arm_link_options> arm;
  plan_steps steps;
};

struct link_result {
  bool ok = false;
  // Every callback, one line each: its name and arguments.
  std::vector<std::string> calls;
  // The lines of the callbacks that report errors, and %F and %X messages.
  std::vector<std::string> errors;
  // The output's bytes (in memory, or read back from the output file).
  std::vector<obx_byte> image;
};

// The name %P prints.
inline constexpr const char driver_name[] = "link-driver";

// The driver's ARM steps, each doing nothing unless the link's table is
// an ARM one: the options, the glue owner after symbol input, the
// relocation scan and glue sizing before placement.
bool arm_set_options(obx *output, obx_link_info *info, const link_plan &plan);
bool arm_make_glue_owner(obx_link_info *info);
// The VFP11 fix the output's architecture allows, before any sizing.
bool arm_prepare_sizing(obx_link_info *info);
bool arm_size_glue(obx_link_info *info, bool dynamic_sized);
bool arm_place_veneers(obx_link_info *info);
// The glue sections, which follow every input section of ".text".
const std::vector<std::string> &arm_glue_patterns();

// Runs the plan's link from begin to teardown.
link_result run_link(const link_plan &plan);

}  // namespace linkdriver

#endif
