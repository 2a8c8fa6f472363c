// Runs an ARM test program through the simulator interface as a debugger
// would: opens the simulator, writes the ELF file's allocated sections into
// memory with sim_write, creates the inferior with the program's arguments,
// enters at the file's entry point and resumes until the run stops.
#ifndef TESTS_SIM_ARM_SEMIHOSTING_HARNESS_H
#define TESTS_SIM_ARM_SEMIHOSTING_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "remote-sim.h"
#include "sim/common/capture.h"

namespace semitest {

using namespace armsim;

struct Image {
  std::vector<std::uint8_t> bytes;
  bool big_endian = false;
  std::uint32_t entry = 0;
};

inline std::uint32_t field(const Image &f, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i)
    v = (v << 8) | f.bytes.at(at + static_cast<std::size_t>(f.big_endian ? i : size - 1 - i));
  return v;
}

inline Image read_program(const std::string &name) {
  std::ifstream in(std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf", std::ios::binary);
  Image image;
  image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  EXPECT_GE(image.bytes.size(), 52u) << name;
  image.big_endian = image.bytes.at(5) == 2;
  image.entry = field(image, 24, 4);
  return image;
}

// Writes the contents of every allocated section that has them at its
// address, as the program loader does (the file's headers stay out).
inline void load_sections(const Image &image) {
  std::uint32_t shoff = field(image, 32, 4);
  std::uint32_t shentsize = field(image, 46, 2), shnum = field(image, 48, 2);
  constexpr std::uint32_t SHT_NOBITS = 8, SHF_ALLOC = 2;
  for (std::uint32_t i = 1; i < shnum; ++i) {
    std::size_t sh = shoff + i * shentsize;
    std::uint32_t type = field(image, sh + 4, 4), flags = field(image, sh + 8, 4);
    if (!(flags & SHF_ALLOC) || type == SHT_NOBITS)
      continue;
    std::uint32_t addr = field(image, sh + 12, 4), offset = field(image, sh + 16, 4);
    std::uint32_t size = field(image, sh + 20, 4);
    ASSERT_LE(std::size_t{offset} + size, image.bytes.size());
    sim_write(1, addr, image.bytes.data() + offset, static_cast<int>(size));
  }
}

inline std::vector<unsigned char> target_word(std::uint32_t value, bool big_endian) {
  std::vector<unsigned char> bytes(4);
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(big_endian ? 3 - i : i)] =
        static_cast<unsigned char>(value >> (8 * i));
  return bytes;
}

// A C-style argument vector that owns its strings.
class Args {
public:
  Args(std::initializer_list<std::string> words) : Args(std::vector<std::string>(words)) {}
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string &w : words_)
      pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  char **argv() { return pointers_.data(); }

private:
  std::vector<std::string> words_;
  std::vector<char *> pointers_;
};

struct Outcome {
  std::string out, err;
  enum sim_stop reason = sim_running;
  int sigrc = -1;
};

// Opens the simulator for the image's byte order (plus any simulator
// options), loads the image and creates the inferior with `program_args`.
inline Image prepare(const std::string &program, std::initializer_list<std::string> program_args,
                     std::initializer_list<std::string> sim_options = {}) {
  Image image = read_program(program);
  default_callback.init(&default_callback);
  sim_set_callbacks(&default_callback);
  std::vector<std::string> words{"sim"};
  words.insert(words.end(), sim_options);
  words.push_back("-E");
  words.push_back(image.big_endian ? "big" : "little");
  Args sim_args(words);
  EXPECT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, nullptr, sim_args.argv()), 1);
  load_sections(image);
  Args args(program_args);
  EXPECT_EQ(sim_create_inferior(1, nullptr, args.argv(), nullptr), SIM_RC_OK);
  auto pc = target_word(image.entry, image.big_endian);
  sim_store_register(1, 15, pc.data(), 4);
  return image;
}

inline Outcome resume() {
  Outcome o;
  {
    FdCapture out(1), err(2);
    sim_resume(1, 0, 0);
    o.out = out.text();
    o.err = err.text();
  }
  sim_stop_reason(1, &o.reason, &o.sigrc);
  return o;
}

inline Outcome run(const std::string &program, std::initializer_list<std::string> program_args,
                   std::initializer_list<std::string> sim_options = {}) {
  prepare(program, program_args, sim_options);
  return resume();
}

inline std::uint32_t reg(int n, bool big_endian) {
  unsigned char bytes[4];
  sim_fetch_register(1, n, bytes, 4);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= std::uint32_t{bytes[big_endian ? 3 - i : i]} << (8 * i);
  return v;
}

} // namespace semitest

#endif
