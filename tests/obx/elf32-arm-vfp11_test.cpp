// VFP11 hazard detection: the decoder over llvm-mc-19 VFPv2 words (and a
// few hand-made ones it cannot make) with register sets worked out by hand,
// and the scan of llvm-mc-19 code through its mapping symbols in scalar and
// vector mode, in both byte orders.
#include "elf32-arm-vfp11.h"
#include "libobx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace obxlib;

namespace {

struct decoded {
  const char *what;
  unsigned int insn;
  obx_arm_vfp11_pipe pipe;
  unsigned int mask;
  std::vector<int> regs;
};

const decoded decoded_words[] = {
    {"vmla.f32 s0, s1, s2", 0xee000a81, VFP11_FMAC, 0x1, {0, 1, 2}},
    {"vmls.f32 s3, s4, s5", 0xee421a62, VFP11_FMAC, 0x8, {3, 4, 5}},
    {"vnmls.f32 s6, s7, s8", 0xee133a84, VFP11_FMAC, 0x40, {6, 7, 8}},
    {"vnmla.f32 s9, s10, s11", 0xee554a65, VFP11_FMAC, 0x200, {9, 10, 11}},
    {"vmla.f64 d1, d2, d3", 0xee021b03, VFP11_FMAC, 0xc, {33, 34, 35}},
    {"vmul.f32 s0, s1, s2", 0xee200a81, VFP11_FMAC, 0x1, {1, 2}},
    {"vnmul.f32 s1, s2, s3", 0xee610a61, VFP11_FMAC, 0x2, {2, 3}},
    {"vadd.f32 s2, s3, s4", 0xee311a82, VFP11_FMAC, 0x4, {3, 4}},
    {"vsub.f64 d3, d4, d5", 0xee343b45, VFP11_FMAC, 0xc0, {36, 37}},
    {"vdiv.f32 s4, s5, s6", 0xee822a83, VFP11_DS, 0x10, {5, 6}},
    {"vdiv.f64 d4, d5, d6", 0xee854b06, VFP11_DS, 0x300, {37, 38}},
    {"vmov.f32 s0, s1", 0xeeb00a60, VFP11_FMAC, 0, {}},
    {"vabs.f32 s1, s2", 0xeef00ac1, VFP11_FMAC, 0, {}},
    {"vneg.f32 s2, s3", 0xeeb11a61, VFP11_FMAC, 0, {}},
    {"vsqrt.f32 s5, s6", 0xeef12ac3, VFP11_DS, 0x20, {}},
    {"vsqrt.f64 d2, d3", 0xeeb12bc3, VFP11_DS, 0x30, {}},
    {"vcmp.f32 s1, s2", 0xeef40a41, VFP11_FMAC, 0, {}},
    {"vcmpe.f32 s1, s2", 0xeef40ac1, VFP11_FMAC, 0, {}},
    {"vcmp.f32 s1, #0", 0xeef50a40, VFP11_FMAC, 0, {}},
    // The destination is named by the source's precision.
    {"vcvt.f64.f32 d3, s4", 0xeeb73ac2, VFP11_FMAC, 0x40, {}},
    {"vcvt.f32.f64 s5, d6", 0xeef72bc6, VFP11_FMAC, 0, {38}},
    {"vcvt.f32.u32 s1, s2", 0xeef80a41, VFP11_FMAC, 0, {}},
    {"vcvt.u32.f32 s1, s2", 0xeefc0ac1, VFP11_FMAC, 0, {}},
    {"extension opcode 4 (hand-made)", 0xeeb20a40, VFP11_BAD, 0, {}},
    {"opcode 9 (hand-made)", 0xee800a40, VFP11_BAD, 0, {}},
    {"vmov s2, s3, r0, r1", 0xec410a11, VFP11_LS, 0xc, {}},
    {"vmov r0, r1, s2, s3", 0xec510a11, VFP11_LS, 0, {}},
    {"vmov d5, r0, r1", 0xec410b15, VFP11_LS, 0xc00, {}},
    {"vmov r0, r1, d5", 0xec510b15, VFP11_LS, 0, {}},
    {"vldr s3, [r0]", 0xedd01a00, VFP11_LS, 0x8, {}},
    {"vldr d4, [r0, #-8]", 0xed104b02, VFP11_LS, 0x300, {}},
    {"vldmia r0, {s4-s7}", 0xec902a04, VFP11_LS, 0xf0, {}},
    {"vldmia r0!, {d2-d4}", 0xecb02b06, VFP11_LS, 0x3f0, {}},
    {"vldmdb r0!, {s8-s9}", 0xed304a02, VFP11_LS, 0x300, {}},
    {"vldmia r0, {d14-d15}", 0xec90eb04, VFP11_LS, 0xf0000000, {}},
    {"vldr d20, [r0] (hand-made)", 0xedd04b00, VFP11_LS, 0, {}},
    {"vmov s7, r2", 0xee032a90, VFP11_LS, 0x80, {}},
    {"vmov r2, s7", 0xee132a90, VFP11_BAD, 0, {}},
    {"vmov.32 d3[0], r2", 0xee032b10, VFP11_LS, 0xc0, {}},
    {"vmov.32 d3[1], r2", 0xee232b10, VFP11_LS, 0xc0, {}},
    {"vmsr fpscr, r0", 0xeee10a10, VFP11_LS, 0, {}},
    {"vstr s3, [r0]", 0xedc01a00, VFP11_BAD, 0, {}},
    {"add r0, r0, r0", 0xe0800000, VFP11_BAD, 0, {}},
    // Load forms that are no VFP load: P, U and W all clear, 1 and 7.
    {"load form P=U=W=0", 0xec100a00, VFP11_BAD, 0, {}},
    {"load form W only", 0xec300a00, VFP11_BAD, 0, {}},
    {"load form P, U and W", 0xedb00a00, VFP11_BAD, 0, {}},
    // A count far past the last register: S31 and D0 to D15 only.
    {"255 singles from S31", 0xecd0faff, VFP11_LS, 0xffffffff, {}},
    {"127 doubles from D15", 0xec90fbfe, VFP11_LS, 0xc0000000, {}},
};

TEST(Vfp11Decode, PipelinesAndRegisterSets) {
  for (const decoded &d : decoded_words) {
    unsigned int mask = 0;
    int regs[3] = {-1, -1, -1};
    int numregs = -1;
    EXPECT_EQ(obx_arm_vfp11_insn_decode(d.insn, &mask, regs, &numregs), d.pipe) << d.what;
    EXPECT_EQ(mask, d.mask) << std::hex << d.what;
    EXPECT_EQ(std::vector<int>(regs, regs + numregs), d.regs) << d.what;
  }
}

TEST(Vfp11Decode, DestinationsAddToTheMask) {
  unsigned int mask = 0x80000000;
  int regs[3];
  int numregs = 0;
  obx_arm_vfp11_insn_decode(0xedd01a00, &mask, regs, &numregs);
  EXPECT_EQ(mask, 0x80000008u);
}

TEST(Vfp11Decode, RegisterNumbersAndAntidependency) {
  EXPECT_EQ(obx_arm_vfp11_regno(0x0040f000, false, 12, 22), 31u);
  EXPECT_EQ(obx_arm_vfp11_regno(0x0040f000, true, 12, 22), 63u);
  EXPECT_EQ(obx_arm_vfp11_regno(0x00000003, true, 0, 5), 35u);

  const int d1[] = {33};
  EXPECT_TRUE(obx_arm_vfp11_antidependency(0x8, d1, 1));
  EXPECT_FALSE(obx_arm_vfp11_antidependency(0x3, d1, 1));
  // D16 to D31 never count, whatever the mask.
  const int high[] = {48, 63, 100};
  EXPECT_FALSE(obx_arm_vfp11_antidependency(0xffffffff, high, 3));
  const int s5[] = {48, 5};
  EXPECT_TRUE(obx_arm_vfp11_antidependency(0x20, s5, 2));
  EXPECT_FALSE(obx_arm_vfp11_antidependency(0x20, s5, 1));
}

// ---------------------------------------------------------------- the scan

bool record_hazard(void *context, obx_vma offset, unsigned int insn) {
  static_cast<std::vector<std::pair<obx_vma, unsigned int>> *>(context)->emplace_back(offset, insn);
  return true;
}

std::vector<std::pair<obx_vma, unsigned int>> scan(const std::vector<obx_byte> &code,
                                                   std::vector<elf32_arm_section_map> map, bool big,
                                                   obx_arm_vfp11_fix mode) {
  std::vector<std::pair<obx_vma, unsigned int>> found;
  elf32_arm_sort_section_map(map.data(), static_cast<unsigned>(map.size()));
  EXPECT_TRUE(obx_arm_vfp11_scan_code(code.data(), static_cast<obx_size_type>(code.size()), map.data(),
                                      static_cast<unsigned>(map.size()), big, mode, record_hazard, &found));
  return found;
}

struct scan_case {
  const char *section;
  std::vector<obx_vma> scalar;
  std::vector<obx_vma> vector;
};

const scan_case scan_cases[] = {
    {".text.direct", {0}, {0}},
    // The load of S3 is no hazard; the scan goes on from it.
    {".text.other", {}, {}},
    // After the first instruction's non-hazard, the multiply is a first
    // instruction of its own.
    {".text.rescan", {4}, {4}},
    // The second word after the divide is inside the vector window only.
    {".text.window", {}, {0}},
    {".text.double", {0}, {0}},
    // Data words that look like a hazard are not scanned; the ARM code
    // after them has a vector-mode hazard over an ARM instruction.
    {".text.data", {}, {0xc}},
};

TEST(Vfp11Scan, LlvmMcCodeInBothModesAndByteOrders) {
  for (const std::string order : {"le", "be"}) {
    const std::string path = std::string(ARM_PROGRAM_DIR) + "/elf32-arm-vfp11/" + order + "_scan.o";
    obx *abx = obx_openr(path.c_str(), nullptr);
    ASSERT_NE(abx, nullptr);
    ASSERT_TRUE(obx_check_format(abx, obx_object));
    obx_elf32_arm_init_maps(abx);
    for (const scan_case &c : scan_cases) {
      asection *section = obx_get_section_by_name(abx, c.section);
      ASSERT_NE(section, nullptr) << c.section;
      std::vector<obx_byte> code(section->size);
      ASSERT_TRUE(obx_get_section_contents(abx, section, code.data(), 0, section->size));
      const _arm_elf_section_data *data = elf32_arm_section_data(section);
      ASSERT_GT(data->mapcount, 0u) << c.section;
      const std::vector<elf32_arm_section_map> map(data->map, data->map + data->mapcount);
      for (const obx_arm_vfp11_fix mode : {OBX_ARM_VFP11_FIX_SCALAR, OBX_ARM_VFP11_FIX_VECTOR}) {
        std::vector<obx_vma> offsets;
        for (const auto &[offset, insn] : scan(code, map, order == "be", mode)) {
          offsets.push_back(offset);
          EXPECT_EQ(insn & 0x0f000e10u, 0x0e000a00u) << c.section;
        }
        EXPECT_EQ(offsets, mode == OBX_ARM_VFP11_FIX_SCALAR ? c.scalar : c.vector) << order << " " << c.section;
      }
    }
    obx_close(abx);
  }
}

std::vector<obx_byte> little_words(std::initializer_list<unsigned int> words) {
  std::vector<obx_byte> out;
  for (unsigned int w : words)
    for (int k = 0; k < 4; ++k)
      out.push_back(static_cast<obx_byte>(w >> (8 * k)));
  return out;
}

TEST(Vfp11Scan, RunsEndInsideTheSection) {
  // vmla.f32 s0, s1, s2 then vldr s2, [r0]: a hazard when both are read.
  std::vector<obx_byte> code = little_words({0xee000a81, 0xed901a00});
  EXPECT_EQ(scan(code, {{0, 'a'}}, false, OBX_ARM_VFP11_FIX_SCALAR).size(), 1u);
  // A map that lies: the run is cut at the section's end, and a part word
  // at the end is not read.
  code.pop_back();
  EXPECT_TRUE(scan(code, {{0, 'a'}, {64, 'd'}}, false, OBX_ARM_VFP11_FIX_SCALAR).empty());
  // Entries at or past the end start empty runs.
  code = little_words({0xee000a81, 0xed901a00});
  EXPECT_TRUE(scan(code, {{0, 'd'}, {8, 'a'}, {0x7ffffff0, 'a'}}, false, OBX_ARM_VFP11_FIX_VECTOR).empty());
  // A run that starts at an odd place reads whole words only.
  code = little_words({0xee000a81, 0xed901a00, 0});
  code.insert(code.begin(), 0);
  EXPECT_EQ(scan(code, {{0, 'd'}, {1, 'a'}}, false, OBX_ARM_VFP11_FIX_SCALAR).size(), 1u);
  // Without a map nothing is scanned.
  EXPECT_TRUE(obx_arm_vfp11_scan_code(code.data(), 12, nullptr, 0, false, OBX_ARM_VFP11_FIX_SCALAR, record_hazard,
                                      nullptr));
}

TEST(Vfp11Scan, TheMapIsSortedByAddressThenType) {
  std::vector<elf32_arm_section_map> map = {{8, 'd'}, {0, 't'}, {8, 'a'}, {0, 'a'}};
  elf32_arm_sort_section_map(map.data(), 4);
  EXPECT_EQ(map[0].type, 'a');
  EXPECT_EQ(map[1].type, 't');
  EXPECT_EQ(map[2].vma, 8u);
  EXPECT_EQ(map[2].type, 'a');
  EXPECT_EQ(map[3].type, 'd');
}

// ---------------------------------------------------------------- the writer

std::vector<std::string> formats;
void record_format(const char *format, ...) { formats.emplace_back(format); }

// A 16-byte input section at 0x8000 with one branch record (return point
// 0x8004) and, in a veneer section at 0x9000, its veneer record.
class Vfp11Writer : public testing::Test {
protected:
  void SetUp() override {
    formats.clear();
    previous = obx_set_error_handler(record_format);
    for (int i = 0; i < 2; ++i) {
      outputs[i] = _obx_new_obx();
      outputs[i]->xvec = i == 0 ? &obx_elf32_littlearm_vec : &obx_elf32_bigarm_vec;
    }
    out.vma = 0x8000;
    code.output_section = &out;
    code.size = 16;
    code.used_by_obx = &code_data;
    veneers.output_section = &out;
    veneers.output_offset = 0x1000;
    veneers.size = 8;
    veneers.used_by_obx = &veneer_data;
    branch.type = VFP11_ERRATUM_BRANCH_TO_ARM_VENEER;
    branch.vma = 0x8004;
    branch.u.b.vfp_insn = 0x1e000a81;  // VMLANE
    branch.u.b.veneer = &veneer;
    veneer.type = VFP11_ERRATUM_ARM_VENEER;
    veneer.vma = 0x9000;
    veneer.u.v.branch = &branch;
    code_data.erratumlist = &branch;
    code_data.erratumcount = 1;
    veneer_data.erratumlist = &veneer;
    veneer_data.erratumcount = 1;
  }
  void TearDown() override {
    _obx_delete_obx(outputs[0]);
    _obx_delete_obx(outputs[1]);
    obx_set_error_handler(previous);
  }

  std::vector<obx_byte> write(asection *section, bool big) {
    std::vector<obx_byte> buffer(section->size, 0x5a);
    elf32_arm_write_vfp11_records(outputs[big ? 1 : 0], nullptr, section, buffer.data());
    return buffer;
  }

  static unsigned int word(const std::vector<obx_byte> &b, std::size_t at, bool big) {
    return big ? unsigned{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]
               : unsigned{b[at + 3]} << 24 | b[at + 2] << 16 | b[at + 1] << 8 | b[at];
  }

  obx_error_handler_type previous = nullptr;
  obx *outputs[2] = {};
  asection out{};
  asection code{};
  asection veneers{};
  _arm_elf_section_data code_data{};
  _arm_elf_section_data veneer_data{};
  elf32_vfp11_erratum_list branch{};
  elf32_vfp11_erratum_list veneer{};
};

TEST_F(Vfp11Writer, TheBranchAndTheVeneerInTheOutputsByteOrder) {
  for (const bool big : {false, true}) {
    std::vector<obx_byte> buffer = write(&code, big);
    // From 0x8000 to 0x9000, under the moved instruction's condition.
    EXPECT_EQ(word(buffer, 0, big), 0x1a0003feu) << big;
    EXPECT_EQ(std::vector<obx_byte>(buffer.begin() + 4, buffer.end()), std::vector<obx_byte>(12, 0x5a));
    buffer = write(&veneers, big);
    EXPECT_EQ(word(buffer, 0, big), 0x1e000a81u) << big;
    // From 0x9004 back to 0x8004.
    EXPECT_EQ(word(buffer, 4, big), 0xeafffbfeu) << big;
  }
  EXPECT_TRUE(formats.empty());
}

TEST_F(Vfp11Writer, UnplacedRecordsWriteNothing) {
  veneer.vma = ~obx_vma{0};
  EXPECT_EQ(write(&code, false), std::vector<obx_byte>(16, 0x5a));
  EXPECT_EQ(write(&veneers, false), std::vector<obx_byte>(8, 0x5a));
  veneer.vma = 0x9000;
  branch.vma = ~obx_vma{0};
  EXPECT_EQ(write(&code, false), std::vector<obx_byte>(16, 0x5a));
  EXPECT_EQ(write(&veneers, false), std::vector<obx_byte>(8, 0x5a));
}

TEST_F(Vfp11Writer, WordsOutsideTheBufferAreNotStored) {
  branch.vma = 0x8012;  // the moved instruction would end past the section
  EXPECT_EQ(write(&code, true), std::vector<obx_byte>(16, 0x5a));
  branch.vma = 0x8000;  // the moved instruction would start before it
  EXPECT_EQ(write(&code, false), std::vector<obx_byte>(16, 0x5a));
  veneers.size = 6;  // the branch back does not fit
  const std::vector<obx_byte> buffer = write(&veneers, false);
  EXPECT_EQ(word(buffer, 0, false), 0x1e000a81u);
  EXPECT_EQ(buffer[4], 0x5a);
  EXPECT_EQ(buffer[5], 0x5a);
}

TEST_F(Vfp11Writer, AVeneerOutOfReachIsReportedAndWrittenAllTheSame) {
  veneer.vma = 0x8004 + 0x2000004;
  const std::vector<obx_byte> buffer = write(&code, false);
  EXPECT_EQ(word(buffer, 0, false), 0x1a800000u);
  EXPECT_EQ(formats, std::vector<std::string>{"%B: error: VFP11 veneer out of range"});
}

}  // namespace
