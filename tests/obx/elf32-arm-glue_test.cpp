// Interworking glue of static ARM links, over llvm-mc-19 objects in both
// byte orders: ARMv4T stubs each way (one per target, written whoever
// calls), ARMv5TE BLX and jump stubs, PIC stubs, BX veneers, their mapping
// symbols, the problems of glue an input defines itself, of crafted
// relocations and of branches no stub can serve, and the warnings of calls
// into files built without interworking.
#include <gtest/gtest.h>

#include "arm_link_fixture.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace arm_link_fixture;

// The glue owner: the first input, which calls nothing.
const char owner[] = R"(
        .syntax unified
        .eabi_attribute 6, ARCH
        .text
        .globl _start
_start:
        bx lr
)";

// ARM calls and a jump to a Thumb function.
const char arm_calls[] = R"(
        .syntax unified
        .eabi_attribute 6, ARCH
        .text
        .arm
        .globl caller
caller:
        bl thumb_fn
        bl thumb_fn
        b thumb_fn
)";

// A Thumb function that calls an ARM one.
const char thumb_calls[] = R"(
        .syntax unified
        .eabi_attribute 6, ARCH
        .text
        .thumb
        .thumb_func
        .globl thumb_fn
        .type thumb_fn, %function
thumb_fn:
        bl arm_fn
        bx lr
        .arm
        .globl arm_fn
        .type arm_fn, %function
arm_fn:
        bx lr
)";

// Only the first "ARCH" is replaced, so a source can carry one placeholder. A source without it,
// such as the squatter or the fixed-architecture ones further down, passes through unchanged.
std::string with_arch(std::string source, int arch) {
  const std::size_t at = source.find("ARCH");
  return at == std::string::npos ? source : source.replace(at, 4, std::to_string(arch));
}

// Assembles its sources when built and links them when run is called. The gap between the two
// matters: tests change the object files on disk in between, and run then links the changed files.
struct glue_link {
  temp_dir dir;
  bool big = false;
  std::vector<std::string> objects;

  // The two architectures are separate. The number arch goes into build attribute 6, the CPU
  // architecture the linker reads, while triple_arch decides which instructions the assembler
  // accepts. A test can so assemble ARMv7 code that is still linked as ARMv4T. Objects are named
  // and kept in source order, and tests index them by it.
  glue_link(bool big_endian, int arch, std::vector<std::string> sources, const std::string &triple_arch = "v5te")
      : big(big_endian) {
    for (std::size_t i = 0; i < sources.size(); ++i)
      objects.push_back(assemble(dir, "in" + std::to_string(i), with_arch(sources[i], arch), big, triple_arch));
  }
  // The caller's options are applied first, so they see the ARM options the fixture has put in the
  // plan. The relocatable changes come after them and discard the layout.
  linked run(const std::function<void(arm_link_options &)> &options = nullptr, bool relocatable = false) const {
    return link_object(dir, objects, big, [&](link_plan &plan) {
      if (options)
        options(*plan.arm);
      if (relocatable) {
        // A relocatable link gets no output layout and no entry symbol, since the final link is
        // the one that decides both.
        plan.relocatable = true;
        plan.sections.clear();
        plan.entry.clear();
      }
    });
  }
};

// Turns an address into an offset in the output .text, which these links place at 0x8000. Width 2
// or 4 reads a field of that many bytes; with width 0 the callers take the result as a Thumb pair,
// first halfword in the top 16 bits.
std::uint32_t at(const linked &l, obx_vma address, int width) { return read_field(l, address - 0x8000, width); }

// Where an ARM B or BL at an address goes.
obx_vma arm_branch_target(const linked &l, obx_vma address) {
  // The low 24 bits count words, so shifting them left by two gives a 26-bit byte offset whose
  // sign is bit 25. Field 0xfffffe becomes 0x3fffff8, is extended to 0xfffffff8, and means -8: a
  // branch to itself once the 8 below is added.
  const std::uint32_t word = at(l, address, 4);
  std::uint32_t offset = (word & 0xffffff) << 2;
  if ((offset & 0x2000000) != 0)
    offset |= 0xfc000000;
  // In ARM state the PC reads 8 bytes past the instruction. The cast keeps the sum modulo 2^32, so
  // a backward offset gives the right address even if obx_vma is wider than 32 bits.
  return static_cast<std::uint32_t>(address + 8 + offset);
}

// Where a Thumb BL or B.W pair at an address goes.
obx_vma thumb_branch_target(const linked &l, obx_vma address) {
  // The offset is scattered over both halfwords: sign and ten bits in the first, two J bits and
  // eleven bits in the second. The pair 0xf7ff 0xfffe decodes to 0x1fffffc, which extends to
  // 0xfffffffc, or -4; with the Thumb PC bias of 4 it branches to itself.
  const std::uint32_t pair = at(l, address, 0);
  const std::uint32_t upper = pair >> 16, lower = pair & 0xffff;
  const std::uint32_t s = (upper >> 10) & 1;
  // The J bits are stored as the inverted exclusive-or of offset bits 23 and 22 with the sign. The
  // same operation undoes it: with s set and a J bit of 1, the offset bit is 1 ^ 1 ^ 1 = 1.
  const std::uint32_t i1 = ((lower >> 13) & 1) ^ s ^ 1, i2 = ((lower >> 11) & 1) ^ s ^ 1;
  std::uint32_t offset = (s << 24) | (i1 << 23) | (i2 << 22) | ((upper & 0x3ff) << 12) | ((lower & 0x7ff) << 1);
  // The sign sits in bit 24, so a negative offset needs bits 25 to 31 filled in as well.
  if (s != 0)
    offset |= 0xfe000000;
  return static_cast<std::uint32_t>(address + 4 + offset);
}

// Both name and value have to match, because mapping symbols such as $a and $d occur many times
// under the same name.
bool has_local(const linked &l, const std::string &name, obx_vma value) {
  for (const auto &[n, v] : l.locals)
    if (n == name && v == value)
      return true;
  return false;
}

// Compares the start of a recorded call, so an expected line may leave out whatever details follow
// it.
bool logged(const linked &l, const std::string &line) {
  for (const std::string &call : l.result.calls)
    if (call.rfind(line, 0) == 0)
      return true;
  return false;
}

// The parameter is the byte order, true for big-endian. Expected words are written as values, not
// bytes, so one set serves both orders.
class ArmGlue : public testing::TestWithParam<bool> {};

// Pins the ARMv4T stub word by word, then checks that two calls and a jump from the same file
// share it.
TEST_P(ArmGlue, ArmV4tCallsToOneThumbFunctionShareOneStubWrittenWhoeverCalls) {
  const glue_link link(GetParam(), 2, {owner, arm_calls, thumb_calls});
  const linked l = link.run();
  ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
  const obx_vma stub = l.symbols.at("__thumb_fn_from_arm");
  // The symbol of a Thumb function has bit 0 set. It is masked off to get the address of the code
  // and put back where a BX operand is expected.
  const obx_vma thumb_fn = l.symbols.at("thumb_fn") & ~obx_vma{1};
  const obx_vma caller = l.symbols.at("caller");
  // This is ldr r12, [pc, #0]. The PC reads 8 ahead, so it loads the word at stub + 8. The bx r12
  // after it switches state by bit 0 of that word, which is why the literal must keep the Thumb
  // bit.
  EXPECT_EQ(at(l, stub, 4), 0xe59fc000u);
  EXPECT_EQ(at(l, stub + 4, 4), 0xe12fff1cu);
  EXPECT_EQ(at(l, stub + 8, 4), thumb_fn | 1);
  for (obx_vma call : {caller, caller + 4, caller + 8})
    EXPECT_EQ(arm_branch_target(l, call), stub) << std::hex << call;
  EXPECT_TRUE(has_local(l, "$a", stub));
  EXPECT_TRUE(has_local(l, "$d", stub + 8));
  // The stubs end .text: 12 bytes for ARM callers, then 8 for Thumb callers. A second stub for the
  // repeated call would make the section longer than this sum.
  EXPECT_EQ(l.sections.at(".text").second.size(), stub + 12 + 8 - 0x8000) << "one ARM stub, then one Thumb stub";
}

// The opposite direction: the stub is entered in Thumb state and leaves in ARM state, so it holds
// code of both kinds and needs a mapping symbol for each.
TEST_P(ArmGlue, ArmV4tThumbCallsToArmGoThroughABxPcStub) {
  const glue_link link(GetParam(), 2, {owner, arm_calls, thumb_calls});
  const linked l = link.run();
  ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
  const obx_vma stub = l.symbols.at("__arm_fn_from_thumb") & ~obx_vma{1};
  const obx_vma arm_fn = l.symbols.at("arm_fn");
  // This is bx pc. At stub the PC reads stub + 4 with bit 0 clear, so execution goes on there in
  // ARM state. The mov r8, r8 after it only fills the halfword between; the ARM branch has to
  // begin at a word boundary.
  EXPECT_EQ(at(l, stub, 2), 0x4778u);
  EXPECT_EQ(at(l, stub + 2, 2), 0x46c0u);
  // An ARM B whose word offset counts from 8 past itself. The mask keeps 24 bits of a backward
  // distance: with stub at 0x8040 and arm_fn at 0x8020 the distance is -0x2c, the field 0xfffff5
  // and the word 0xeafffff5.
  EXPECT_EQ(at(l, stub + 4, 4), 0xea000000 | (((arm_fn - (stub + 4) - 8) >> 2) & 0xffffff));
  EXPECT_EQ(l.symbols.at("__arm_fn_change_to_arm"), stub + 4);
  // The first instruction of thumb_fn is its bl, so the function's own address is also the address
  // of the call.
  EXPECT_EQ(thumb_branch_target(l, l.symbols.at("thumb_fn") & ~obx_vma{1}), stub);
  EXPECT_TRUE(has_local(l, "$t", stub));
  EXPECT_TRUE(has_local(l, "$a", stub + 4));
}

// With architecture value 4 a call can change state by itself, so a stub is left only for the
// plain jump, and none is made for Thumb callers.
TEST_P(ArmGlue, ArmV5teCallsBecomeBlxAndJumpsTakeEightByteStubs) {
  const glue_link link(GetParam(), 4, {owner, arm_calls, thumb_calls});
  const linked l = link.run();
  ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
  const obx_vma caller = l.symbols.at("caller");
  const obx_vma thumb_fn = l.symbols.at("thumb_fn") & ~obx_vma{1};
  // Shifting by 25 drops the H bit of the ARM BLX, which holds bit 1 of the offset. Top bytes 0xfa
  // and 0xfb both pass, so the check does not depend on where thumb_fn lands.
  EXPECT_EQ(at(l, caller, 4) >> 25, 0xfau >> 1) << "BLX";
  const obx_vma stub = l.symbols.at("__thumb_fn_from_arm");
  // The third instruction is a B. It has no form that changes state, so it still goes through the
  // stub.
  EXPECT_EQ(arm_branch_target(l, caller + 8), stub);
  // This is ldr pc, [pc, #-4], which loads the word at stub + 4. From ARMv5T on, a load into the
  // PC switches state by bit 0, so no BX is needed and the stub takes 8 bytes.
  EXPECT_EQ(at(l, stub, 4), 0xe51ff004u);
  EXPECT_EQ(at(l, stub + 4, 4), thumb_fn | 1);
  EXPECT_EQ(l.symbols.count("__arm_fn_from_thumb"), 0u);
  // Bits 15, 14 and 12 of the second halfword tell the forms apart: BL gives 0xd000 and BLX gives
  // 0xc000. The J bits, 13 and 11, vary with the offset and are left out of the mask.
  EXPECT_EQ(at(l, thumb_fn, 0) & 0xd000, 0xc000u) << "Thumb BLX";
  EXPECT_TRUE(has_local(l, "$d", stub + 4));
}

// The same inputs as the plain ARMv4T link, with pic_veneer set: the literal holds a distance and
// not an address, at the cost of one more instruction.
TEST_P(ArmGlue, PicVeneersAreSixteenBytesAndReachTheTargetRelatively) {
  const glue_link link(GetParam(), 2, {owner, arm_calls, thumb_calls});
  const linked l = link.run([](arm_link_options &o) { o.pic_veneer = true; });
  ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
  const obx_vma stub = l.symbols.at("__thumb_fn_from_arm");
  const obx_vma thumb_fn = l.symbols.at("thumb_fn") & ~obx_vma{1};
  // This is ldr r12, [pc, #4], loading the literal at stub + 12. The next word, add r12, r12, pc,
  // stands at stub + 4 where the PC reads stub + 12, so the literal is relative to its own
  // address.
  EXPECT_EQ(at(l, stub, 4), 0xe59fc004u);
  EXPECT_EQ(at(l, stub + 4, 4), 0xe08cc00fu);
  EXPECT_EQ(at(l, stub + 8, 4), 0xe12fff1cu);
  // The cast wraps a backward distance to 32 bits. With stub at 0x8040 and thumb_fn at 0x8020 the
  // literal is 0x8020 - 0x804c, or 0xffffffd4, and 0xffffffd5 with the Thumb bit.
  EXPECT_EQ(at(l, stub + 12, 4), static_cast<std::uint32_t>((thumb_fn - stub - 12) | 1));
  EXPECT_TRUE(has_local(l, "$d", stub + 12));
}

// Each bx gets its R_ARM_V4BX record through an explicit .reloc. Two of them use r3, one under a
// condition, to show that they share a veneer; the third uses pc and needs none.
TEST_P(ArmGlue, BxVeneersAreOnePerRegisterAndBxPcBecomesMov) {
  const char source[] = R"(
        .syntax unified
        .eabi_attribute 6, ARCH
        .text
        .globl bxs
bxs:
        .reloc 1f, R_ARM_V4BX, 0
1:      bx r3
        .reloc 2f, R_ARM_V4BX, 0
2:      bxne r3
        .reloc 3f, R_ARM_V4BX, 0
3:      bx pc
)";
  const glue_link link(GetParam(), 1, {owner, source});
  const linked l = link.run([](arm_link_options &o) { o.fix_v4bx = 2; });
  ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
  const obx_vma veneer = l.symbols.at("__bx_r3");
  const obx_vma bxs = l.symbols.at("bxs");
  // The veneer is tst r3, #1, then moveq pc, r3, then bx r3. An ARM target is reached by the mov,
  // so a core without BX gets by as long as r3 holds an even address.
  EXPECT_EQ(at(l, veneer, 4), 0xe3130001u);
  EXPECT_EQ(at(l, veneer + 4, 4), 0x01a0f003u);
  EXPECT_EQ(at(l, veneer + 8, 4), 0xe12fff13u);
  // The BX turns into a B with its condition kept: 0xe for the plain one, 0x1 for bxne. The veneer
  // itself is unconditional, so a lost condition would make the second branch be taken every time.
  EXPECT_EQ(at(l, bxs, 4) & 0xff000000, 0xea000000u);
  EXPECT_EQ(at(l, bxs + 4, 4) & 0xff000000, 0x1a000000u);
  EXPECT_EQ(arm_branch_target(l, bxs), veneer);
  EXPECT_EQ(arm_branch_target(l, bxs + 4), veneer);
  // This is mov pc, pc. The PC reads as a word-aligned address, so bx pc could only stay in ARM
  // state, and a mov reaches the same place.
  EXPECT_EQ(at(l, bxs + 8, 4), 0xe1a0f00fu);
  EXPECT_EQ(l.sections.at(".text").second.size(), veneer + 12 - 0x8000) << "one veneer";
  EXPECT_TRUE(has_local(l, "$a", veneer));
}

// The disassembler picks ARM, Thumb or data by the mapping symbols. A wrong $t or $d would show
// the bx pc or the literal as something else, so the four strings check the symbols from a
// reader's side.
TEST_P(ArmGlue, LlvmObjdumpDecodesTheGlueByItsMappingSymbols) {
  const glue_link link(GetParam(), 2, {owner, arm_calls, thumb_calls});
  const std::string path = link.dir.path + "/out.elf";
  // The link has to run before the listing is made, since it is what writes out.elf into the
  // directory of this glue_link.
  ASSERT_TRUE(link.run().result.ok);
  const std::string listing = command_output("llvm-objdump-19 -d " + path);
  for (const char *line : {"ldr\tr12, [pc]", ".word\t0x", "bx\tpc", "mov\tr8, r8"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
}

// An input that defines a glue name itself leaves the stub nowhere to go.
TEST_P(ArmGlue, AGlueNameAnInputDefinesIsDangerousAndWritesNothing) {
  // Defines both stub names at one word of data, so the ARM and the Thumb direction meet the
  // conflict in a single link. It has no placeholder, and therefore no architecture attribute.
  const char squatter[] = R"(
        .text
        .globl __thumb_fn_from_arm, __arm_fn_from_thumb
__thumb_fn_from_arm:
__arm_fn_from_thumb:
        .word 0x12345678
)";
  const glue_link link(GetParam(), 2, {owner, squatter, arm_calls, thumb_calls});
  const linked l = link.run();
  EXPECT_FALSE(l.result.ok);
  // Each message names the stub looked up and the function it was meant for, one line for each
  // direction.
  EXPECT_TRUE(logged(l, "reloc_dangerous unable to find ARM glue '__thumb_fn_from_arm' for 'thumb_fn'"))
      << testing::PrintToString(l.result.calls);
  EXPECT_TRUE(logged(l, "reloc_dangerous unable to find THUMB glue '__arm_fn_from_thumb' for 'arm_fn'"))
      << testing::PrintToString(l.result.calls);
}

// A Thumb-2 B.W to ARM code keeps its form, aimed at the stub.
TEST_P(ArmGlue, AThumbTwoJumpToArmIsAimedAtTheStub) {
  const char jump[] = R"(
        .syntax unified
        .eabi_attribute 6, ARCH
        .text
        .thumb
        .thumb_func
        .globl jumper
jumper:
        b.w arm_fn
)";
  // The encoding b.w needs the ARMv7 assembler, but attribute 6 still says 2, so the link treats
  // the target as ARMv4T and has to use a stub.
  const glue_link link(GetParam(), 2, {owner, jump, thumb_calls}, "v7");
  const linked l = link.run();
  ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
  const obx_vma stub = l.symbols.at("__arm_fn_from_thumb") & ~obx_vma{1};
  const obx_vma jumper = l.symbols.at("jumper") & ~obx_vma{1};
  // Under the mask used for BLX above, a B.W gives 0x9000, as bit 14 is clear and bit 12 set. A
  // result of 0xd000 would mean that the jump had become a call and overwrites lr.
  EXPECT_EQ(at(l, jumper, 0) & 0xd000, 0x9000u) << "still a B.W";
  EXPECT_EQ(thumb_branch_target(l, jumper), stub);
}

// An input BLX where a stub is needed is no BL the stub can take.
TEST_P(ArmGlue, AnInputBlxNeedingAStubIsUnsupported) {
  const char blx[] = R"(
        .syntax unified
        .eabi_attribute 6, ARCH
        .text
        .thumb
        .thumb_func
        .globl blxer
blxer:
        blx arm_fn
)";
  // As with b.w, the newer assembler accepts the instruction while the attribute keeps the link at
  // ARMv4T, where the call needs a stub.
  const glue_link link(GetParam(), 2, {owner, blx, thumb_calls}, "v7");
  const linked l = link.run();
  EXPECT_TRUE(logged(l, "reloc_dangerous unsupported relocation")) << testing::PrintToString(l.result.calls);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmGlue, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "be" : "le"; });

// ---------------------------------------------------------------- crafted relocations

class ArmCraftedRelocation : public testing::TestWithParam<bool> {};

// The record of caller's first BL: offset 0, R_ARM_CALL against its symbol.
std::uint32_t first_call_info(const std::string &object) {
  // Reads the record's info word from the text listing, so that a test can name the exact record
  // to change. The word holds the symbol index above bit 8 and the relocation type in the low
  // byte.
  const std::string listing = command_output("llvm-readelf-19 -r " + object);
  const std::size_t line = listing.find("R_ARM_CALL");
  // Zero means that no R_ARM_CALL was listed.
  if (line == std::string::npos)
    return 0;
  // Goes back to the start of the line the type was found on. A row begins with eight hex digits
  // of offset and two spaces, so the info word is the eight digits from column 10.
  const std::size_t start = listing.rfind('\n', line) + 1;
  return static_cast<std::uint32_t>(std::stoul(listing.substr(start + 10, 8), nullptr, 16));
}

// The caller's .text is three instructions, 12 bytes. Moving the record from offset 0 to 10 leaves
// two bytes for a four-byte field, so it starts inside the section and ends beyond it.
TEST_P(ArmCraftedRelocation, AFieldPastItsSectionIsOutOfRangeAndTouchesNothing) {
  const glue_link link(GetParam(), 2, {owner, arm_calls, thumb_calls});
  const std::uint32_t info = first_call_info(link.objects[1]);
  ASSERT_TRUE(patch_rel(link.objects[1], 0, info, 10, info, GetParam()));
  const linked l = link.run();
  EXPECT_TRUE(logged(l, "reloc_dangerous out of range")) << testing::PrintToString(l.result.calls);
}

// Runs each type through a final and a relocatable link, as the two need not look up a type in the
// same place.
TEST_P(ArmCraftedRelocation, ATypeWithoutADescriptionIsUnsupportedInEveryLink) {
  for (std::uint32_t type : {90u, 99u, 112u, 251u})
    for (bool relocatable : {false, true}) {
      // Built anew for each combination, because patching changes the object file and the next
      // round looks for the untouched record.
      const glue_link link(GetParam(), 2, {owner, arm_calls, thumb_calls});
      const std::uint32_t info = first_call_info(link.objects[1]);
      // Only the low byte, the type, is exchanged; the symbol index stays valid. Info 0x31c with
      // type 90 becomes 0x35a, so the type alone can be what is refused.
      ASSERT_TRUE(patch_rel(link.objects[1], 0, info, 0, (info & ~0xffu) | type, GetParam()));
      const linked l = link.run(nullptr, relocatable);
      EXPECT_TRUE(logged(l, "reloc_dangerous unsupported relocation"))
          << type << (relocatable ? " -r " : " ") << testing::PrintToString(l.result.calls);
    }
}

TEST_P(ArmCraftedRelocation, ASymbolIndexPastTheTableFailsTheLinkWithoutACrash) {
  const glue_link link(GetParam(), 2, {owner, arm_calls, thumb_calls});
  const std::uint32_t info = first_call_info(link.objects[1]);
  // Here the type is kept and the symbol index becomes 0xffff, far more than the few symbols of
  // this small object. The test asks for a failed link and leaves the wording open.
  ASSERT_TRUE(patch_rel(link.objects[1], 0, info, 0, (0xffffu << 8) | (info & 0xff), GetParam()));
  const linked l = link.run();
  EXPECT_FALSE(l.result.ok);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ArmCraftedRelocation, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "be" : "le"; });

}  // namespace

namespace {

using namespace arm_link_fixture;

// ---------------------------------------------------------------- interworking flag

// Sets e_flags of an ELF32 object in its own byte order.
void set_elf_flags(const std::string &path, std::uint32_t flags) {
  // Opened for reading and writing together, which keeps the existing contents; output mode alone
  // would truncate the object.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  char data = 0;
  // Byte 5 of the ELF identification gives the byte order, and 2 stands for big-endian.
  file.seekg(5);
  file.get(data);
  char bytes[4];
  // Writes the most significant byte first for a big-endian file. Flags 0x04000000 become 04 00 00
  // 00 there and 00 00 00 04 in a little-endian one.
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>(flags >> (data == 2 ? 24 - 8 * i : 8 * i));
  // In an ELF32 header the flags word begins at byte 36, after the identification, type, machine,
  // version, entry and the two table offsets.
  file.seekp(36);
  file.write(bytes, 4);
}

// An ARM call to a Thumb function of another file, and a Thumb call to an
// ARM function of another file.
const char arm_caller[] = R"(
        .syntax unified
        .eabi_attribute 6, 2
        .text
        .arm
        .globl caller
caller:
        bl thumb_fn
)";

// Caller and callee are separate objects because the warning names two files: the one that defines
// the function and the one that calls it.
const char thumb_callee[] = R"(
        .syntax unified
        .eabi_attribute 6, 2
        .text
        .thumb
        .thumb_func
        .globl thumb_fn
        .type thumb_fn, %function
thumb_fn:
        bx lr
)";

const char thumb_caller[] = R"(
        .syntax unified
        .eabi_attribute 6, 2
        .text
        .thumb
        .thumb_func
        .globl thumb_caller
thumb_caller:
        bl arm_fn
)";

const char arm_callee[] = R"(
        .syntax unified
        .eabi_attribute 6, 2
        .text
        .arm
        .globl arm_fn
        .type arm_fn, %function
arm_fn:
        bx lr
)";

// One e_flags value and whether calls into a file that carries it are expected to warn.
struct interwork_case {
  const char *name;
  std::uint32_t flags;
  bool warned;
};

// The top byte is the EABI version and 0x4 is the old interworking flag. The rows cover both ways
// to avoid the warning, and version 2 shows that having an EABI version is not enough. The suite
// below takes its range from this array, so a new row runs by itself; its name must be unique and
// fit a test name.
const interwork_case interwork_cases[] = {
    {"PreEabi", 0, true},
    {"PreEabiInterworking", 0x4, false},
    {"EabiVersion2", 0x02000000, true},
    {"EabiVersion4", 0x04000000, false},
};

// The parameter is a row number and the byte order, so each row is linked both ways.
class ArmInterworkFlag : public testing::TestWithParam<std::tuple<std::size_t, bool>> {
protected:
  const interwork_case &row() const { return interwork_cases[std::get<0>(GetParam())]; }
  bool big() const { return std::get<1>(GetParam()); }
  // An ARMv4T link whose inputs all carry the row's flags, with its
  // messages as printed.
  linked run(const glue_link &link, std::string *printed) const {
    // The flags are written into the objects after assembly and before the link. The owner gets
    // them too, so the inputs do not disagree with each other.
    for (const std::string &object : link.objects)
      set_elf_flags(object, row().flags);
    // Standard error is captured around the link alone and handed back through printed before any
    // check runs, so a failing assertion can still show the messages.
    testing::internal::CaptureStderr();
    linked l = link.run();
    *printed = testing::internal::GetCapturedStderr();
    return l;
  }
};

// A file neither built for interworking nor of EABI version 4 or later
// gets a warning for the first ARM call into its Thumb code; the stub is
// written all the same.
TEST_P(ArmInterworkFlag, AnArmCallIntoSuchAFileWarnsAndGoesThroughTheStub) {
  const glue_link link(big(), 2, {owner, arm_caller, thumb_callee}, "v4t");
  std::string printed;
  const linked l = run(link, &printed);
  ASSERT_TRUE(l.result.ok) << testing::PrintToString(l.result.errors);
  // Object 2 defines the function and object 1 calls it, following the order of the sources above.
  // The text has to match across both lines.
  const std::string warning = link.objects[2] + "(thumb_fn): warning: interworking not enabled.\n" +
                              "  first occurrence: " + link.objects[1] + ": arm call to thumb\n";
  // Comparing with the row's value tests both directions: the warning must appear where expected
  // and must be absent elsewhere.
  EXPECT_EQ(printed.find(warning) != std::string::npos, row().warned) << printed;
  const obx_vma stub = l.symbols.at("__thumb_fn_from_arm");
  EXPECT_EQ(at(l, stub, 4), 0xe59fc000u);
  EXPECT_EQ(at(l, stub + 8, 4), l.symbols.at("thumb_fn") | 1);
  EXPECT_EQ(arm_branch_target(l, l.symbols.at("caller")), stub);
}

// A Thumb call into the ARM code of such a file warns and is dangerous,
// which fails the link.
TEST_P(ArmInterworkFlag, AThumbCallIntoSuchAFileWarnsAndIsDangerous) {
  const glue_link link(big(), 2, {owner, thumb_caller, arm_callee}, "v4t");
  std::string printed;
  const linked l = run(link, &printed);
  const std::string warning = link.objects[2] + "(arm_fn): warning: interworking not enabled.\n" +
                              "  first occurrence: " + link.objects[1] + ": thumb call to arm\n";
  EXPECT_EQ(printed.find(warning) != std::string::npos, row().warned) << printed;
  // In this direction the warning goes together with a dangerous relocation, so the same rows that
  // warn also fail to link.
  EXPECT_EQ(logged(l, "reloc_dangerous interworking not enabled"), row().warned)
      << testing::PrintToString(l.result.calls);
  EXPECT_EQ(l.result.ok, !row().warned) << testing::PrintToString(l.result.errors);
  // The stub is examined just for links that succeed; a failed one gives no output worth decoding.
  if (!row().warned) {
    EXPECT_EQ(thumb_branch_target(l, l.symbols.at("thumb_caller") & ~obx_vma{1}),
              l.symbols.at("__arm_fn_from_thumb") & ~obx_vma{1});
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, ArmInterworkFlag,
                         testing::Combine(testing::Range<std::size_t>(0, std::size(interwork_cases)), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, bool>> &info) {
                           return std::string(interwork_cases[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_be" : "_le");
                         });

}  // namespace
