#include <gtest/gtest.h>

#include "link_driver.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/final-link/";

std::string file_text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::vector<obx_byte> &bytes) { return {bytes.begin(), bytes.end()}; }

// The placement of image.ld: code at 0x8000, then read-only data, data and
// zero-filled data, each after the previous; unwinding tables left out.
link_plan image_plan(const std::string &order, std::vector<std::string> inputs, const char *target,
                     const char *name) {
  link_plan plan;
  plan.output_target = target;
  plan.output_name = name;
  for (const std::string &input : inputs)
    plan.inputs.push_back(fixtures + order + "/" + input);
  plan.sections = {
      {".text", 0x8000, {".text", ".text.*"}, {}},
      {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
      {".data", std::nullopt, {".data"}, {}},
      {".bss", std::nullopt, {".bss", "COMMON"}, {}},
  };
  plan.discard_patterns = {".ARM.exidx*"};
  plan.entry = "_start";
  return plan;
}

const std::vector<std::string> three_inputs = {"start.o", "helper.o", "lib.a"};

// What S-records or Intel hex records hold, whatever their lengths: the
// bytes by address, the start address and the header.
struct decoded_records {
  std::map<std::uint32_t, int> bytes;
  std::uint32_t start = 0;
  std::string header;
  bool operator==(const decoded_records &) const = default;
};

std::uint32_t hex_value(const std::string &text, std::size_t at, std::size_t digits) {
  return static_cast<std::uint32_t>(std::strtoul(text.substr(at, digits).c_str(), nullptr, 16));
}

decoded_records decode(const std::string &text) {
  decoded_records d;
  std::istringstream lines(text);
  std::uint32_t base = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() >= 4 && line[0] == 'S') {
      char type = line[1];
      std::size_t count = hex_value(line, 2, 2);
      std::size_t address_digits = type == '2' || type == '8' ? 6 : type == '3' || type == '7' ? 8 : 4;
      std::uint32_t address = hex_value(line, 4, address_digits);
      std::size_t data = 4 + address_digits;
      std::size_t data_bytes = count - address_digits / 2 - 1;
      if (type == '0')
        d.header = line.substr(data, 2 * data_bytes);
      else if (type >= '1' && type <= '3')
        for (std::size_t i = 0; i < data_bytes; ++i)
          d.bytes[address + static_cast<std::uint32_t>(i)] = static_cast<int>(hex_value(line, data + 2 * i, 2));
      else if (type >= '7')
        d.start = address;
    } else if (line.size() >= 11 && line[0] == ':') {
      std::size_t count = hex_value(line, 1, 2);
      std::uint32_t address = hex_value(line, 3, 4);
      std::uint32_t type = hex_value(line, 7, 2);
      if (type == 0)
        for (std::size_t i = 0; i < count; ++i)
          d.bytes[base + address + static_cast<std::uint32_t>(i)] = static_cast<int>(hex_value(line, 9 + 2 * i, 2));
      else if (type == 2)
        base = hex_value(line, 9, 4) << 4;
      else if (type == 4)
        base = hex_value(line, 9, 4) << 16;
      else if (type == 3)
        d.start = (hex_value(line, 9, 4) << 4) + hex_value(line, 13, 4);
      else if (type == 5)
        d.start = hex_value(line, 9, 8);
    }
  }
  return d;
}

struct ImageCase {
  const char *order;
  const char *target;
  const char *suffix;
};

std::string case_name(const testing::TestParamInfo<ImageCase> &info) {
  return std::string(info.param.order) + "_" + info.param.target;
}

const auto image_cases = testing::Values(ImageCase{"le", "binary", "bin"}, ImageCase{"be", "binary", "bin"},
                                         ImageCase{"le", "srec", "srec"}, ImageCase{"be", "srec", "srec"},
                                         ImageCase{"le", "ihex", "hex"}, ImageCase{"be", "ihex", "hex"});

class TextImages : public testing::TestWithParam<ImageCase> {};

// Each output section of this link is one piece, so the writers' records
// fall where the objcopy images' do.
TEST_P(TextImages, OfOnePieceSectionsAreTheObjcopyImagesOfTheSameLink) {
  const ImageCase &c = GetParam();
  std::string name = std::string("lone.") + c.suffix;
  link_result result = run_link(image_plan(c.order, {"lone.o"}, c.target, name.c_str()));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  EXPECT_EQ(text_of(result.image), file_text(fixtures + c.order + "/" + name));
}

// The writers keep each input section's bytes as a piece of its own, so
// records break where the pieces meet; the bytes they hold are the same.
TEST_P(TextImages, OfSeveralInputsHoldTheBytesOfTheObjcopyImagesOfTheSameLink) {
  const ImageCase &c = GetParam();
  std::string name = std::string("image.") + c.suffix;
  link_result result = run_link(image_plan(c.order, three_inputs, c.target, name.c_str()));
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  std::string expected = file_text(fixtures + c.order + "/" + name);
  if (std::string(c.target) == "binary") {
    EXPECT_EQ(text_of(result.image), expected);
    return;
  }
  decoded_records ours = decode(text_of(result.image));
  EXPECT_FALSE(ours.bytes.empty());
  EXPECT_TRUE(ours == decode(expected)) << text_of(result.image) << "\n" << expected;
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TextImages, image_cases, case_name);

}  // namespace
