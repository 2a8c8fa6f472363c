// Each ARM relocation kind of a static link, assembled by llvm-mc-19 and
// linked by the link driver with .text at 0x8000 and .data at 0x9000, in
// both byte orders: the field it writes, or the callback its problem
// reaches; relocatable links move section-symbol addends as ld.lld-19 -r
// does; kinds and symbols that disagree on thread-local storage warn, and
// shifted kinds against a mergeable section fail the link.
#include <gtest/gtest.h>

#include "arm_link_fixture.h"
#include "elflink.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace arm_link_fixture;

// Absolute values, in an object of their own: llvm-mc-19 folds a .reloc
// against an absolute symbol of its own file into symbol 0.
const char values[] = R"(
        .globl abs200, abs300, big, five, forty, small, large, far, thumb_far, minus100
        .set abs200, 200
        .set abs300, 300
        .set big, 0x12345
        .set five, 5
        .set forty, 40
        .set small, 0x123
        .set large, 0x1000
        .set far, 0x4000000
        .set thumb_far, 0x508000
        .set minus100, -100
)";

// Every kind's source starts with these: an ARMv5TE object, data_sym at
// 0x9000, the row's code at 0x8000, then an ARM and a Thumb function.
const char prologue[] = R"(
        .syntax unified
        .eabi_attribute 6, 4
        .data
        .globl data_sym
data_sym:
        .word 0
        .weak wk
        .text
        .arm
        .globl _start
_start:
)";

const char epilogue[] = R"(
        .arm
        .balign 4
        .globl arm_fn
        .type arm_fn, %function
arm_fn:
        bx lr
        .thumb
        .thumb_func
        .globl thumb_fn
        .type thumb_fn, %function
thumb_fn:
        bx lr
)";

struct kind_case {
  const char *name;
  const char *body;
  // 1, 2 or 4 bytes at .text+0, or 0 for a Thumb pair.
  int width;
  std::function<std::uint32_t(const linked &)> expected;
  // A callback line the link must log; empty for none.
  const char *callback = "";
  std::function<void(arm_link_options &)> options = nullptr;
  // Without options the table keeps its initial settings.
  bool no_options = false;
};

const std::vector<kind_case> &kind_cases() {
  auto value = [](std::uint32_t v) { return [v](const linked &) { return v; }; };
  // Symbol values without the Thumb bit the reader keeps.
  auto sym = [](const char *name, std::int64_t add) {
    return [name, add](const linked &l) { return static_cast<std::uint32_t>((l.symbols.at(name) & ~1u) + add); };
  };
  auto arm_bl = [](std::uint32_t op, const char *name) {
    return [op, name](const linked &l) {
      return op | (((static_cast<std::uint32_t>(l.symbols.at(name)) - 0x8000 - 8) >> 2) & 0xffffff);
    };
  };
  static const std::vector<kind_case> cases = {
      {"Abs32", ".word data_sym+4", 4, value(0x9004)},
      {"Abs32ToAThumbFunctionSetsBitZero", ".word thumb_fn", 4, sym("thumb_fn", 1)},
      {"Rel32", ".word data_sym - .", 4, value(0x1000)},
      // A section symbol of a mergeable section: the in-place addend is
      // taken through the merged section's map.
      {"Abs32IntoAMergeableSection",
       ".word .Lstr + 2\n.section .rodata.str1.1, \"aMS\", %progbits, 1\n.Lstr: .asciz \"hello\"\n.text", 4,
       value(0x9006)},
      {"Prel31KeepsBit31", ".reloc 0, R_ARM_PREL31, data_sym\n.word 0x80000000", 4, value(0x80001000)},
      {"Target1IsAbs32ByDefault", ".reloc 0, R_ARM_TARGET1, data_sym\n.word 0", 4, value(0x9000)},
      {"Target1AsRel32", ".reloc 0, R_ARM_TARGET1, data_sym\n.word 0", 4, value(0x1000), "",
       [](arm_link_options &o) { o.target1_is_rel = true; }},
      {"Target2UnsetIsLeftAlone", ".reloc 0, R_ARM_TARGET2, data_sym\n.word 0", 4, value(0), "", nullptr, true},
      {"Target2Abs", ".reloc 0, R_ARM_TARGET2, data_sym\n.word 0", 4, value(0x9000), "",
       [](arm_link_options &o) { o.target2 = "abs"; }},
      {"Target2Rel", ".reloc 0, R_ARM_TARGET2, data_sym\n.word 0", 4, value(0x1000), "",
       [](arm_link_options &o) { o.target2 = "rel"; }},
      {"Abs32NoiKeepsTheThumbBitOut", ".reloc 0, R_ARM_ABS32_NOI, thumb_fn\n.word 0", 4, sym("thumb_fn", 0)},
      {"Rel32Noi", ".reloc 0, R_ARM_REL32_NOI, thumb_fn\n.word 0", 4, sym("thumb_fn", -0x8000)},
      // A label above 0x7fff fits the field's bitfield check.
      {"Abs16OfALabelAt0x8004", ".short lab\n.short 0\nlab:\n", 2, value(0x8004)},
      {"Abs16Overflow", ".reloc 0, R_ARM_ABS16, big\n.short 0", 2, value(0), "reloc_overflow big big R_ARM_ABS16"},
      {"Abs8Of200", ".byte abs200", 1, value(200)},
      {"Abs8OfMinus100", ".reloc 0, R_ARM_ABS8, minus100\n.byte 0", 1, value(0x9c)},
      {"Abs8Overflow", ".reloc 0, R_ARM_ABS8, abs300\n.byte 0", 1, value(0), "reloc_overflow abs300"},
      {"Abs12", ".reloc 0, R_ARM_ABS12, small\nldr r0, [r1]", 4, value(0xe5910123)},
      {"Abs12Overflow", ".reloc 0, R_ARM_ABS12, large\nldr r0, [r1]", 4, value(0xe5910000),
       "reloc_overflow large"},
      {"ThumbAbs5", ".reloc 0, R_ARM_THM_ABS5, five\n.short 0", 2, value(5 << 6)},
      {"ThumbAbs5Overflow", ".reloc 0, R_ARM_THM_ABS5, forty\n.short 0", 2, value(0), "reloc_overflow forty"},
      {"AluPcrel7To0", ".reloc 0, R_ARM_ALU_PCREL_7_0, data_sym\nadd r0, pc, #0", 4, value(0xe28f0000)},
      {"AluPcrel15To8", ".reloc 0, R_ARM_ALU_PCREL_15_8, data_sym\nadd r0, pc, #0", 4, value(0xe28f0c10)},
      {"AluPcrel23To15", ".reloc 0, R_ARM_ALU_PCREL_23_15, data_sym\nadd r0, pc, #0", 4, value(0xe28f0800)},
      {"CallToArm", "bl arm_fn", 4, arm_bl(0xeb000000, "arm_fn")},
      {"CallToThumbBecomesBlx", "bl thumb_fn", 4,
       [](const linked &l) {
         const std::uint32_t v = (static_cast<std::uint32_t>(l.symbols.at("thumb_fn")) & ~1u) - 0x8000 - 8;
         return 0xfa000000 | ((v & 2) != 0 ? 0x1000000 : 0) | ((v >> 2) & 0xffffff);
       }},
      {"CallToUndefinedWeakBranchesToTheNextInstruction", "bl wk", 4, value(0xeaffffff)},
      {"ConditionalJumpToUndefinedWeakKeepsItsCondition", "bne wk", 4, value(0x1affffff)},
      {"ThumbCallToUndefinedWeak", ".thumb\nbl wk", 0, value(0xe000bf00)},
      {"ThumbCallToArmBecomesBlx", ".thumb\nbl arm_fn", 0,
       [](const linked &l) {
         const std::uint32_t r = ((static_cast<std::uint32_t>(l.symbols.at("arm_fn")) - 0x8000 - 4) + 2) & ~3u;
         const std::uint32_t sign = r >> 31;
         const std::uint32_t upper = 0xf000 | ((r >> 12) & 0x3ff) | (sign << 10);
         const std::uint32_t lower = 0xc000 | ((sign ^ ((r >> 23) & 1)) == 0 ? 0x2000 : 0) |
                                     ((sign ^ ((r >> 22) & 1)) == 0 ? 0x800 : 0) | ((r >> 1) & 0x7ff);
         return upper << 16 | lower;
       }},
      {"V4bxLeftAloneWithoutTheFix", ".reloc 0, R_ARM_V4BX, 0\nbx r3", 4, value(0xe12fff13)},
      {"V4bxBecomesMovPc", ".reloc 0, R_ARM_V4BX, 0\nbxne r3", 4, value(0x11a0f003), "",
       [](arm_link_options &o) { o.fix_v4bx = 1; }},
      {"Sbrel32IsUnsupported", ".reloc 0, R_ARM_SBREL32, data_sym\n.word 0", 4, value(0),
       "reloc_dangerous unsupported relocation"},
      {"TlsDescriptorIsUnsupported", ".reloc 0, R_ARM_TLS_GOTDESC, data_sym\n.word 0", 4, value(0),
       "reloc_dangerous unsupported relocation"},
      {"BranchOutOfReach", "bl far", 4, value(0xebfffffe), "reloc_overflow far far R_ARM_CALL"},
      {"ThumbCallOutOfReachWithoutThumb2", ".thumb\nbl thumb_far", 0, value(0), "reloc_overflow thumb_far"},
  };
  return cases;
}

class ArmRelocationKind : public testing::TestWithParam<std::tuple<std::size_t, bool>> {
protected:
  const kind_case &row() const { return kind_cases()[std::get<0>(GetParam())]; }
  bool big() const { return std::get<1>(GetParam()); }
  temp_dir dir;
};

TEST_P(ArmRelocationKind, WritesItsFieldOrReportsItsProblem) {
  const kind_case &c = row();
  const std::string object = assemble(dir, "kind", std::string(prologue) + c.body + "\n" + epilogue, big());
  const std::string absolute = assemble(dir, "values", values, big());
  linked l = link_object(dir, {object, absolute}, big(), [&c](link_plan &plan) {
    if (c.no_options)
      plan.arm.reset();
    else if (c.options)
      c.options(*plan.arm);
  });
  if (*c.callback == '\0') {
    ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
    EXPECT_EQ(read_field(l, 0, c.width), c.expected(l));
    return;
  }
  bool logged = false;
  for (const std::string &line : l.result.calls)
    logged = logged || line.rfind(c.callback, 0) == 0;
  EXPECT_TRUE(logged) << testing::PrintToString(l.result.calls);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArmRelocationKind,
                         testing::Combine(testing::Range<std::size_t>(0, kind_cases().size()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, bool>> &info) {
                           return std::string(kind_cases()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_be" : "_le");
                         });

}  // namespace

namespace {

// Section-symbol relocations of each moved kind; two copies of it make the
// second copy's .text.b sit at an offset in the output's.
const char moved[] = R"(
        .syntax unified
        .eabi_attribute 6, 4
        .text
        .arm
        .word lab_b + 4
        .word lab_b - .
        .reloc 1f, R_ARM_PREL31, lab_b
1:      .word 0x80000008
        .reloc 2f, R_ARM_CALL, lab_b
2:      .word 0xeb000003
        .reloc 3f, R_ARM_JUMP24, lab_b
3:      .word 0xeafffffe
        .reloc 4f, R_ARM_ABS16, lab_b
4:      .short 6
        .short 0
        .thumb
        .reloc 5f, R_ARM_THM_CALL, lab_b
5:      .short 0xf000, 0xf802
        .reloc 6f, R_ARM_THM_JUMP24, lab_b
6:      .short 0xf000, 0xb804
        .section .text.b, "ax", %progbits
        .word 0, 0, 0
lab_b:
        .word 0
)";

class ArmRelocatableLink : public testing::TestWithParam<bool> {
protected:
  temp_dir dir;
};

TEST_P(ArmRelocatableLink, MovesSectionSymbolAddendsAsLldDoes) {
  const std::string first = assemble(dir, "first", moved, GetParam());
  const std::string second = assemble(dir, "second", moved, GetParam());
  linked ours = link_object(dir, {first, second}, GetParam(), [](link_plan &plan) {
    plan.relocatable = true;
    plan.sections.clear();
    plan.entry.clear();
  });
  ASSERT_TRUE(ours.result.ok) << testing::PrintToString(ours.result.errors);
  const std::string lld = dir.path + "/lld.o";
  command_output("ld.lld-19 -r -o " + lld + " " + first + " " + second);
  const linked theirs = read_output(lld, {});
  ASSERT_FALSE(theirs.text.empty());
  EXPECT_EQ(ours.text, theirs.text);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmRelocatableLink, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "be" : "le"; });

}  // namespace

namespace {

// The library's messages as the default handler prints them, one string.
struct stderr_capture {
  stderr_capture() { testing::internal::CaptureStderr(); }
  std::string text() { return done ? kept : (done = true, kept = testing::internal::GetCapturedStderr()); }
  ~stderr_capture() { text(); }
  bool done = false;
  std::string kept;
};

// A kind's thread-local nature against its symbol's: each disagreement is
// a warning naming the place, the kind and the symbol, and the link goes
// on; agreement says nothing.
const char tls_mix[] = R"(
        .syntax unified
        .eabi_attribute 6, 4
        .text
        .globl _start
_start:
        .reloc 0, R_ARM_TLS_LE32, data_sym
        .word 0
        .word tv
        .word ltv
        .reloc 12, R_ARM_TLS_LE32, tv
        .word 0
        .word data_sym
        .data
        .globl data_sym
data_sym:
        .word 0
        .section .tdata, "awT", %progbits
        .globl tv
        .type tv, %object
tv:     .word 1
        .type ltv, %object
ltv:    .word 2
)";

class ArmTlsMismatch : public testing::TestWithParam<bool> {
protected:
  temp_dir dir;
};

TEST_P(ArmTlsMismatch, EachDisagreementIsAWarningAndTheLinkGoesOn) {
  const std::string object = assemble(dir, "tls", tls_mix, GetParam());
  stderr_capture err;
  const linked l = link_object(dir, {object}, GetParam(), [](link_plan &plan) {
    plan.sections.push_back({".tdata", 0xa000, {".tdata"}, {}});
    plan.steps.placed = [](obx *output, obx_link_info *info) { return _obx_elf_tls_setup(output, info) != nullptr; };
  });
  const std::string text = err.text();
  ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors) << text;
  for (const std::string line : {"(.text+0x0): R_ARM_TLS_LE32 used with non-TLS symbol data_sym\n",
                                 "(.text+0x4): R_ARM_ABS32 used with TLS symbol tv\n",
                                 "(.text+0x8): R_ARM_ABS32 used with TLS symbol ltv\n"})
    EXPECT_NE(text.find(object + line), std::string::npos) << line << text;
  EXPECT_EQ(text.find("(.text+0xc)"), std::string::npos) << text;
  EXPECT_EQ(text.find("(.text+0x10)"), std::string::npos) << text;
  // Only warnings: the words are relocated all the same.
  EXPECT_EQ(read_field(l, 4, 4), 0xa000u);
  EXPECT_EQ(read_field(l, 16, 4), 0x9000u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmTlsMismatch, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "be" : "le"; });

// A kind whose value is shifted right cannot be mapped through a merged
// section: the section fails with a message naming the place and the kind.
struct merge_case {
  const char *name;
  const char *body;
  const char *message;
};

const std::vector<merge_case> &merge_cases() {
  static const std::vector<merge_case> cases = {
      {"Jump24", "nop\n.reloc 1f, R_ARM_JUMP24, .rodata.str1.1\n1: b .",
       "(.text+0x4): R_ARM_JUMP24 relocation against SEC_MERGE section\n"},
      {"Call", ".reloc 0, R_ARM_CALL, .rodata.str1.1\nbl .",
       "(.text+0x0): R_ARM_CALL relocation against SEC_MERGE section\n"},
      {"ThumbCall", "nop\n.thumb\n.reloc 1f, R_ARM_THM_CALL, .rodata.str1.1\n1: bl .",
       "(.text+0x4): R_ARM_THM_CALL relocation against SEC_MERGE section\n"},
  };
  return cases;
}

class ArmMergeShift : public testing::TestWithParam<std::tuple<std::size_t, bool>> {
protected:
  temp_dir dir;
};

TEST_P(ArmMergeShift, AShiftedKindAgainstAMergeableSectionFailsTheLink) {
  const merge_case &c = merge_cases()[std::get<0>(GetParam())];
  const bool big = std::get<1>(GetParam());
  const std::string source = std::string(prologue) + c.body +
                             "\n.section .rodata.str1.1, \"aMS\", %progbits, 1\n.asciz \"hello\"\n.text\n" + epilogue;
  const std::string object = assemble(dir, "merge", source, big);
  stderr_capture err;
  const linked l = link_object(dir, {object}, big, nullptr);
  const std::string text = err.text();
  EXPECT_FALSE(l.result.ok);
  EXPECT_NE(text.find(object + c.message), std::string::npos) << text;
}

// A relocatable link maps nothing and so says nothing.
TEST_P(ArmMergeShift, ARelocatableLinkSaysNothing) {
  const merge_case &c = merge_cases()[std::get<0>(GetParam())];
  const bool big = std::get<1>(GetParam());
  const std::string source = std::string(prologue) + c.body +
                             "\n.section .rodata.str1.1, \"aMS\", %progbits, 1\n.asciz \"hello\"\n.text\n" + epilogue;
  const std::string object = assemble(dir, "merge", source, big);
  stderr_capture err;
  const linked l = link_object(dir, {object}, big, [](link_plan &plan) {
    plan.relocatable = true;
    plan.sections.clear();
    plan.entry.clear();
  });
  const std::string text = err.text();
  EXPECT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
  EXPECT_EQ(text.find("SEC_MERGE"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArmMergeShift,
                         testing::Combine(testing::Range<std::size_t>(0, merge_cases().size()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, bool>> &info) {
                           return std::string(merge_cases()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_be" : "_le");
                         });

// R_ARM_NONE has no field: one far past its section, against a mergeable
// section's symbol or a code section's, changes nothing in a final or a
// relocatable link (the rewrites that read a field must not reach it).
class ArmNoneFarAway : public testing::TestWithParam<bool> {
protected:
  temp_dir dir;
};

TEST_P(ArmNoneFarAway, IsPassedOverInFinalAndRelocatableLinks) {
  const bool big = GetParam();
  const std::string source = std::string(prologue) +
                             "nop\n.reloc 0x100000, R_ARM_NONE, .rodata.str1.1\n.reloc 0x100000, R_ARM_NONE, .text\n"
                             ".section .rodata.str1.1, \"aMS\", %progbits, 1\n.asciz \"hello\"\n.text\n" +
                             epilogue;
  const std::string object = assemble(dir, "none", source, big);
  for (const bool relocatable : {false, true}) {
    const linked l = link_object(dir, {object}, big, [&](link_plan &plan) {
      if (!relocatable)
        return;
      plan.relocatable = true;
      plan.sections.clear();
      plan.entry.clear();
    });
    EXPECT_TRUE(l.result.ok) << relocatable << testing::PrintToString(l.result.errors);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmNoneFarAway, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "be" : "le"; });

}  // namespace
