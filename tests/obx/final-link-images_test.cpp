/*
 * Links small ARM objects with run_link and compares the results with reference files kept beside
 * them. image_plan and runtime_plan describe a link: inputs, placement, target and entry. The
 * resulting image is then compared as it stands, as bytes by address after decode, or as a set of
 * symbols. Two tests hand the image to another program: srec_cat converts the Tektronix form to
 * binary, and the simulator runs S-record and Intel hex images next to the ELF build of the same
 * program. Inputs and references lie in one directory for each byte order, le and be.
 */
#include <gtest/gtest.h>

#include "link_driver.h"
#include "sim/common/driver/run_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace obxlib;
using namespace linkdriver;

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/final-link/";

// A file that cannot be opened gives an empty string and no error, so a missing fixture shows up
// as a failed comparison.
std::string file_text(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::vector<obx_byte> &bytes) { return {bytes.begin(), bytes.end()}; }

// The placement of image.ld: code at 0x8000, then read-only data, data and
// zero-filled data, each after the previous; unwinding tables left out.
link_plan image_plan(const std::string &order, std::vector<std::string> inputs, const char *target,
                     const char *name) {
  // Only output_name is set here, not output_path: the tests that use this plan read the image
  // from the link's result and not from disk.
  link_plan plan;
  plan.output_target = target;
  plan.output_name = name;
  for (const std::string &input : inputs)
    plan.inputs.push_back(fixtures + order + "/" + input);
  // The order of the entries matters. Only .text has an address, and each section without one
  // follows the section before it, so moving or resizing an entry shifts the bytes and symbols of
  // all later ones.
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

// The archive's member.o supplies from_archive, so these inputs also cover pulling a member out of
// a library.
const std::vector<std::string> three_inputs = {"start.o", "helper.o", "lib.a"};

// What S-records or Intel hex records hold, whatever their lengths: the
// bytes by address, the start address and the header.
struct decoded_records {
  // Keyed by address, so two files are equal when they set the same bytes, however those are split
  // into records or ordered. The defaulted comparison needs the start address and the header to
  // agree as well.
  std::map<std::uint32_t, int> bytes;
  std::uint32_t start = 0;
  std::string header;
  bool operator==(const decoded_records &) const = default;
};

std::uint32_t hex_value(const std::string &text, std::size_t at, std::size_t digits) {
  // Digits are counted in characters, not bytes. substr shortens the piece at the end of the text,
  // so asking for more digits than there are reads just those present.
  return static_cast<std::uint32_t>(std::strtoul(text.substr(at, digits).c_str(), nullptr, 16));
}

// Reads S-records and Intel hex in one pass, telling them apart by the first character. Lines of
// any other kind are skipped, and checksums are left out of the data but not verified.
decoded_records decode(const std::string &text) {
  decoded_records d;
  std::istringstream lines(text);
  std::uint32_t base = 0;
  for (std::string line; std::getline(lines, line);) {
    // getline removes only the line feed, so the carriage return of a CR LF file is taken off here
    // to let files with either line ending decode alike.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() >= 4 && line[0] == 'S') {
      char type = line[1];
      std::size_t count = hex_value(line, 2, 2);
      // The record type fixes the width of the address: 6 digits for S2 and S8, 8 for S3 and S7,
      // and 4 for the others, S0, S1 and S9 among them.
      std::size_t address_digits = type == '2' || type == '8' ? 6 : type == '3' || type == '7' ? 8 : 4;
      std::uint32_t address = hex_value(line, 4, address_digits);
      std::size_t data = 4 + address_digits;
      // The count covers the address, the data and one checksum byte. An S1 record with count 7
      // has 2 address bytes, so 7 - 2 - 1 = 4 data bytes, starting at column 8.
      std::size_t data_bytes = count - address_digits / 2 - 1;
      // The header is kept as its hex digits, which is enough to compare two files. Types 1 to 3
      // carry data, and types 7 to 9 end the file and give the start address.
      if (type == '0')
        d.header = line.substr(data, 2 * data_bytes);
      else if (type >= '1' && type <= '3')
        for (std::size_t i = 0; i < data_bytes; ++i)
          d.bytes[address + static_cast<std::uint32_t>(i)] = static_cast<int>(hex_value(line, data + 2 * i, 2));
      else if (type >= '7')
        d.start = address;
    } else if (line.size() >= 11 && line[0] == ':') {
      // After the colon come two digits of length, four of address and two of type, so data starts
      // at column 9. With the two checksum digits the shortest record is 11 characters, which is
      // the size tested above.
      std::size_t count = hex_value(line, 1, 2);
      std::uint32_t address = hex_value(line, 3, 4);
      std::uint32_t type = hex_value(line, 7, 2);
      // A data address has only 16 bits, so base supplies the rest and stays in force until the
      // next base record. Type 2 gives a segment, shifted by 4; type 4 gives the upper half,
      // shifted by 16, so 0001 with address 8000 means 0x18000. Type 3 gives the start as segment
      // and offset: 0800 and 0000 make 0x8000. Type 5 gives it as one 32-bit value. The end
      // record, type 1, matches no branch and changes nothing.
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

// One byte order and output format. order picks the directory of inputs and references, target
// names the output format, and suffix completes the name of the reference file.
struct ImageCase {
  const char *order;
  const char *target;
  const char *suffix;
};

std::string case_name(const testing::TestParamInfo<ImageCase> &info) {
  // Yields names such as "le_srec". GoogleTest accepts only letters, digits and underscores here,
  // so new orders and targets must keep to those.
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
  // The link is given the reference file's own name as its output name, so a format that records
  // the name can match too.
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
  // A binary image has no records, so how the input is cut into pieces cannot show and the files
  // must match byte for byte.
  if (std::string(c.target) == "binary") {
    EXPECT_EQ(text_of(result.image), expected);
    return;
  }
  decoded_records ours = decode(text_of(result.image));
  // Without this, two texts that both decode to nothing would count as equal.
  EXPECT_FALSE(ours.bytes.empty());
  EXPECT_TRUE(ours == decode(expected)) << text_of(result.image) << "\n" << expected;
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TextImages, image_cases, case_name);

// ---------------------------------------------------------------- Tektronix hex through srec_cat

std::string temporary_directory() {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
  // pointer to a literal. Failure gives an empty string, which callers must check before building
  // paths from it; they also remove the directory themselves.
  char name[] = "/tmp/final-link-XXXXXX";
  return mkdtemp(name) != nullptr ? name : "";
}

// srec_cat reads the Tektronix image, its symbol records (type 3) taken
// out, as the image's bytes in the 32-byte blocks the writer emits.
TEST(TektronixImage, ReadsInSrecCatAsTheLinkedBytesInWholeBlocks) {
  for (const char *order : {"le", "be"}) {
    link_result result = run_link(image_plan(order, three_inputs, "tekhex", "image.tek"));
    ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
    std::string dir = temporary_directory();
    ASSERT_FALSE(dir.empty());
    {
      // The inner block closes the stream, which flushes the file before srec_cat opens it. In a
      // Tektronix record the type is the character at index 3, after the percent sign and two
      // length digits.
      std::ofstream tek(dir + "/image.tek", std::ios::binary);
      std::istringstream lines(text_of(result.image));
      for (std::string line; std::getline(lines, line);)
        if (line.size() < 4 || line[3] != '3')
          tek << line << "\n";
    }
    // The negative offset moves the image from its load address down to 0; otherwise the binary
    // file would begin with 0x8000 bytes that are not part of the image.
    std::string command = "srec_cat " + dir + "/image.tek -Tektronix_Extended -offset -0x8000 -o " + dir +
                          "/image.bin -binary 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string expected = file_text(fixtures + order + "/image.bin");
    // Rounds the size up to a multiple of 32 and fills with zeros, as the writer's last block is
    // whole: 70 bytes become (70 + 31) / 32 * 32 = 96.
    expected.resize((expected.size() + 31) / 32 * 32, '\0');
    EXPECT_EQ(file_text(dir + "/image.bin"), expected) << order;
    std::filesystem::remove_all(dir);
  }
}

// ---------------------------------------------------------------- programs run on the simulator

// The test runtime's placement (tests/armrt/link.ld) for one of its
// programs' objects.
link_plan runtime_plan(const std::string &program, const char *target, const std::string &path) {
  link_plan plan;
  plan.output_target = target;
  // Unlike image_plan this sets a path, because the simulator loads the linked program from a
  // file.
  plan.output_path = path;
  const std::string dir = std::string(ARM_PROGRAM_DIR) + "/" + program + ".d/";
  for (const char *object : {"0_hello.c.o", "1_crt0.S.o", "2_armrt.c.o", "3_aeabi.c.o", "4_aeabi_asm.S.o"})
    plan.inputs.push_back(dir + object);
  // ".text.start" is listed ahead of ".text" and ".text.*" so that the start code lands first, at
  // 0x8000; the wildcard alone would match it too, but would not put it in front.
  plan.sections = {
      {".text", 0x8000, {".text.start", ".text", ".text.*"}, {}},
      {".rodata", std::nullopt, {".rodata", ".rodata.*"}, {}},
      {".data", std::nullopt, {".data", ".data.*"}, {}},
      {".bss", std::nullopt, {".bss", ".bss.*", "COMMON"}, {}},
  };
  plan.discard_patterns = {".ARM.exidx*"};
  // The symbols the runtime's link script would define. The first two take their value from where
  // .bss ends up, so they follow any change of size, and the third is the fixed address 0x200000.
  plan.symbols = {{"__bss_start", plan_symbol::place::section_start, 0, ".bss"},
                  {"__bss_end", plan_symbol::place::section_end, 0, ".bss"},
                  {"__stack_top", plan_symbol::place::absolute, 0x200000, ""}};
  plan.entry = "_start";
  return plan;
}

TEST(LinkedPrograms, RunOnTheSimulatorAsTheirLldBuildsDo) {
  std::string dir = temporary_directory();
  ASSERT_FALSE(dir.empty());
  // ARM code only: the text formats carry no byte order, and calls into
  // Thumb code need the ELF linker's interworking.
  for (const char *program : {"armrt_hello_le"}) {
    run_outcome reference = run_driver(run_request({std::string(ARM_PROGRAM_DIR) + "/" + program + ".elf"}));
    // The program is known to exit with 3. Checking the reference first makes sure the comparisons
    // below are against a run that worked and not against two runs failing in the same way.
    ASSERT_EQ(reference.status, 3) << program;
    for (const char *target : {"srec", "ihex"}) {
      std::string path = dir + "/" + program + "." + target;
      link_result result = run_link(runtime_plan(program, target, path));
      ASSERT_TRUE(result.ok) << program << " " << target << testing::PrintToString(result.errors);
      run_outcome linked = run_driver(run_request({path}));
      EXPECT_EQ(linked.status, reference.status) << program << " " << target;
      EXPECT_EQ(linked.out, reference.out) << program << " " << target;
      EXPECT_EQ(linked.err, reference.err) << program << " " << target;
    }
  }
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- symbol S-records

using symbol_list = std::set<std::pair<std::uint32_t, std::string>>;

// The symbols of an S-record symbol block, mapping symbols aside.
symbol_list block_symbols(const std::string &text) {
  // A set of address and name, so neither the order of the records nor a repeated entry affects a
  // comparison.
  symbol_list symbols;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // In this format a symbol line is indented by two spaces, which sets it apart from the data
    // records and from the lines that open and close the block.
    if (line.size() < 3 || line[0] != ' ' || line[1] != ' ')
      continue;
    std::istringstream words(line);
    std::string name;
    std::string value;
    words >> name >> value;
    // Names starting with a dollar sign are ARM mapping symbols, which mark code and data and are
    // left out here and in nm_symbols alike. The value is written with a dollar sign of its own,
    // so its digits are read from position 1.
    if (name[0] != '$')
      symbols.insert({hex_value(value, 1, 8), name});
  }
  return symbols;
}

// llvm-nm-19's listing of ld.lld-19's output.
symbol_list nm_symbols(const std::string &path) {
  symbol_list symbols;
  std::istringstream lines(file_text(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string value;
    std::string type;
    std::string name;
    // An undefined symbol has no value column, so its line holds just two words; the third read
    // fails and the line is skipped.
    if (words >> value >> type >> name && name[0] != '$')
      symbols.insert({hex_value(value, 0, 8), name});
  }
  return symbols;
}

// One stripping and discarding mode of the linker, with the listing of the reference link made in
// the same mode. what becomes the test's name, so it must be a valid identifier.
struct SymbolCase {
  const char *what;
  obx_link_strip strip;
  obx_link_discard discard;
  const char *listing;
};

class SymbolRecords : public testing::TestWithParam<SymbolCase> {};

TEST_P(SymbolRecords, HoldTheSymbolsOfTheSameLinkInEachMode) {
  const SymbolCase &c = GetParam();
  for (const char *order : {"le", "be"}) {
    link_plan plan = image_plan(order, three_inputs, "symbolsrec", "image.srec");
    plan.strip = c.strip;
    plan.discard = c.discard;
    link_result result = run_link(plan);
    ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
    symbol_list expected = nm_symbols(fixtures + order + "/" + c.listing);
    EXPECT_EQ(block_symbols(text_of(result.image)), expected) << order;
    // Stripping everything may rightly leave no symbols. In the other modes an empty listing would
    // mean the fixture was not read, so that is ruled out.
    if (c.strip != strip_all) {
      EXPECT_FALSE(expected.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SymbolRecords,
                         testing::Values(SymbolCase{"all", strip_none, discard_none, "image.nm"},
                                         SymbolCase{"discard_all", strip_none, discard_all, "image-x.nm"},
                                         SymbolCase{"discard_locals", strip_none, discard_l, "image-X.nm"},
                                         SymbolCase{"strip_all", strip_all, discard_none, "image-s.nm"},
                                         SymbolCase{"strip_debug", strip_debugger, discard_none, "image-S.nm"}),
                         [](const testing::TestParamInfo<SymbolCase> &info) { return std::string(info.param.what); });

TEST(SymbolRecordsOfKeptNames, HoldOnlyTheNamesKept) {
  link_plan plan = image_plan("le", three_inputs, "symbolsrec", "image.srec");
  // strip_some keeps only the names in keep. The expected set is the full listing cut down to the
  // same three names, and its size is checked so that a name missing from the listing cannot pass
  // unnoticed.
  plan.strip = strip_some;
  plan.keep = {"helper", "table", "counter"};
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  symbol_list expected;
  for (const auto &symbol : nm_symbols(fixtures + "le/image.nm"))
    if (symbol.second == "helper" || symbol.second == "table" || symbol.second == "counter")
      expected.insert(symbol);
  EXPECT_EQ(expected.size(), 3u);
  EXPECT_EQ(block_symbols(text_of(result.image)), expected);
}

TEST(SymbolRecordsOfObjectSymbols, NameEachInputAtItsFirstPieceOfTheChosenSection) {
  link_plan plan = image_plan("be", three_inputs, "symbolsrec", "image.srec");
  // Asks for one extra symbol for each input, named after it and placed at its first piece in
  // .text. The ordinary symbols stay, so the expected set starts from the full listing.
  plan.object_symbols_section = ".text";
  link_result result = run_link(plan);
  ASSERT_TRUE(result.ok) << testing::PrintToString(result.errors);
  symbol_list expected = nm_symbols(fixtures + "be/image.nm");
  // Looks up an address by name in the listing; a name that is not there gives 0, which shows up
  // as a mismatch in the final comparison.
  auto address_of = [&](const char *name) {
    for (const auto &symbol : expected)
      if (symbol.second == name)
        return symbol.first;
    return 0u;
  };
  // Each input's first piece of .text starts where its first function does.
  expected.insert({address_of("_start"), fixtures + "be/start.o"});
  expected.insert({address_of("helper"), fixtures + "be/helper.o"});
  expected.insert({address_of("from_archive"), "member.o"});
  EXPECT_EQ(block_symbols(text_of(result.image)), expected);
}

}  // namespace
