// Links that keep what they read of their inputs in memory: the relocations
// read once at symbol input then serve the collection, the ARM glue scan
// and the final link, whose output and callbacks must be those of a link
// reading them again at each step (clang-19 objects, both byte orders, with
// and without collection).
#include <gtest/gtest.h>

#include "link_driver.h"
#include "obx/gc_report.h"
#include "obx/test_files.h"

#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

struct keep_case {
  const char *order;
  bool gc;
};

void PrintTo(const keep_case &c, std::ostream *os) { *os << c.order << (c.gc ? " collected" : " whole"); }

class ElfLinkKeepMemory : public testing::WithParamInterface<keep_case>, public ScratchDir {
 protected:
  link_result link(bool keep_memory) {
    const std::string order = GetParam().order;
    link_plan plan = gc_report::gc_run_plan(order, dir + (keep_memory ? "/kept.elf" : "/read.elf"));
    const bool gc = GetParam().gc;
    plan.options = [gc, keep_memory](obx_link_info *info) {
      info->gc_sections = gc ? 1 : 0;
      info->print_gc_sections = gc ? 1 : 0;
      info->keep_memory = keep_memory ? 1 : 0;
    };
    return run_link(plan);
  }
};

INSTANTIATE_TEST_SUITE_P(BothOrders, ElfLinkKeepMemory,
                         testing::Values(keep_case{"le", false}, keep_case{"be", false}, keep_case{"le", true},
                                         keep_case{"be", true}));

TEST_P(ElfLinkKeepMemory, KeptRelocationsGiveTheSameOutputAndReport) {
  const link_result read = link(false);
  const link_result kept = link(true);
  ASSERT_TRUE(read.ok) << testing::PrintToString(read.errors);
  ASSERT_TRUE(kept.ok) << testing::PrintToString(kept.errors);
  ASSERT_FALSE(read.image.empty());
  EXPECT_TRUE(kept.image == read.image);
  EXPECT_EQ(kept.calls, read.calls);
  if (GetParam().gc) {
    // The collection ran and removed something in both.
    EXPECT_FALSE(read.calls.empty());
  }
}

}  // namespace
