// The ARM mapping-symbol maps: every section's map holds the $a, $t and $d
// symbols llvm-readelf-19 -s lists for it; growth doubles the array, and a
// failed growth drops the whole map; the target-special test names them.
#include "elf32-arm-secdata.h"
#include "elf32-arm-flags.h"
#include "libobx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace obxlib;

namespace {

using entry = std::tuple<unsigned, obx_vma, char>;  // section index, value, type

// llvm-readelf-19 -s's local mapping symbols of an object.
std::set<entry> listed_mapping_symbols(const std::string &path) {
  std::set<entry> listed;
  std::string command = "llvm-readelf-19 -s " + path;
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return listed;
  char text[512];
  while (std::fgets(text, sizeof text, pipe) != nullptr) {
    std::istringstream line(text);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(line >> num >> value >> size >> type >> bind >> vis >> ndx >> name))
      continue;
    if (bind == "LOCAL" && name.size() >= 2 && name[0] == '$' && std::string("atd").find(name[1]) != std::string::npos &&
        (name.size() == 2 || name[2] == '.'))
      listed.insert({static_cast<unsigned>(std::stoul(ndx)), static_cast<obx_vma>(std::stoul(value, nullptr, 16)),
                     name[1]});
  }
  pclose(pipe);
  return listed;
}

TEST(MappingSymbols, MapsHoldTheListedSymbols) {
  for (const char *name : {"lines_thumb_O2_le.o", "lines_arm_O0_be.o", "crafted_le.o"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(ARM_PROGRAM_DIR) + "/dwarf2/" + name;
    std::set<entry> listed = listed_mapping_symbols(path);
    ASSERT_FALSE(listed.empty());
    obx *abx = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(abx, nullptr);
    ASSERT_TRUE(obx_check_format(abx, obx_object));
    obx_elf32_arm_init_maps(abx);
    std::set<entry> mapped;
    for (asection *s = abx->sections; s != nullptr; s = s->next) {
      const _arm_elf_section_data *data = elf32_arm_section_data(s);
      ASSERT_LE(data->mapcount, data->mapsize);
      for (unsigned i = 0; i < data->mapcount; ++i)
        mapped.insert({elf_section_data(s)->this_idx, data->map[i].vma, data->map[i].type});
    }
    EXPECT_EQ(mapped, listed);
    obx_close(abx);
  }
}

TEST(MappingSymbols, GrowthDoublesTheArray) {
  asection section{};
  _arm_elf_section_data data{};
  section.used_by_obx = &data;
  for (unsigned i = 0; i < 5; ++i)
    elf32_arm_section_map_add(&section, "atd"[i % 3], i * 4);
  EXPECT_EQ(data.mapcount, 5u);
  EXPECT_EQ(data.mapsize, 8u);
  EXPECT_EQ(data.map[4].vma, 16u);
  EXPECT_EQ(data.map[4].type, 't');
  std::free(data.map);
}

// A map that cannot grow is dropped whole: no count without an array.
TEST(MappingSymbols, FailedGrowthDropsTheMap) {
  asection section{};
  _arm_elf_section_data data{};
  section.used_by_obx = &data;
  data.mapcount = data.mapsize = 0x80000000u;
  data.map = static_cast<elf32_arm_section_map *>(std::malloc(sizeof(elf32_arm_section_map)));
  elf32_arm_section_map_add(&section, 'a', 0);
  EXPECT_EQ(data.map, nullptr);
  EXPECT_EQ(data.mapcount, 0u);
  EXPECT_EQ(data.mapsize, 0u);
}

TEST(MappingSymbols, TargetSpecialSymbolsAreEveryArmSpecialName) {
  const struct {
    const char *name;
    bool special;
  } cases[] = {{"$a", true}, {"$t.1", true}, {"$d", true}, {"$x", true}, {"$", false}, {"main", false}};
  for (const auto &c : cases) {
    asymbol symbol{nullptr, c.name, 0, 0, nullptr, {nullptr}};
    EXPECT_EQ(obx_elf32_littlearm_vec._obx_is_target_special_symbol(nullptr, &symbol) != 0, c.special) << c.name;
  }
}

}  // namespace

namespace {

// A format probe that fails releases the sections it made without closing
// the descriptor, so their registry entries outlive them: a section made
// later at the same address (here the same record, renumbered as a new
// section is) by a vector without ARM section data must not be taken for
// the released one, whose data would be read as an ARM map and freed.
TEST(ArmSectionRegistry, ASectionMadeWhereAReleasedOneWasIsNotTakenForIt) {
  const std::string path = testing::TempDir() + "registry.o";
  obx *abx = obx_openw(path.c_str(), "elf32-littlearm");
  ASSERT_NE(abx, nullptr);
  ASSERT_TRUE(obx_set_format(abx, obx_object));
  asection section{};
  section.name = ".text";
  section.id = 1000000;
  ASSERT_TRUE(elf32_arm_new_section_hook(abx, &section));
  ASSERT_NE(find_arm_elf_section_entry(&section), nullptr);
  void *arm_data = section.used_by_obx;
  obx_elf_section_data plain{};
  section.used_by_obx = &plain;
  section.id = 1000001;
  EXPECT_EQ(find_arm_elf_section_entry(&section), nullptr);
  section.used_by_obx = arm_data;
  section.id = 1000000;
  unrecord_section_with_arm_elf_section_data(&section);
  EXPECT_EQ(find_arm_elf_section_entry(&section), nullptr);
  obx_close(abx);
}

}  // namespace
