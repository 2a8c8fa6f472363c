// Runs an ARM test program through the simulator interface as a debugger
// would: opens the program file with the object-file library, opens the
// simulator on its descriptor, loads it, creates the inferior with the
// program's arguments (entered at the file's start address) and resumes
// until the run stops.
#ifndef TESTS_SIM_ARM_SEMIHOSTING_HARNESS_H
#define TESTS_SIM_ARM_SEMIHOSTING_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "obx.h"
#include "remote-sim.h"
#include "sim/common/capture.h"

namespace semitest {

using namespace armsim;

struct Image {
  obxlib::obx *descriptor = nullptr;
  bool big_endian = false;
};

// Opens and recognises the program file; the descriptor and the file name it
// refers to stay for the rest of the process, as the command line keeps them.
inline Image open_program(const std::string &name) {
  struct Kept {
    std::string path;
    obxlib::obx *descriptor;
  };
  static auto *kept = new std::vector<Kept *>;
  Kept *program = new Kept{std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf", nullptr};
  kept->push_back(program);
  Image image;
  image.descriptor = program->descriptor = obxlib::obx_openr(program->path.c_str(), nullptr);
  EXPECT_NE(image.descriptor, nullptr) << name;
  EXPECT_TRUE(obxlib::obx_check_format(image.descriptor, obxlib::obx_object)) << name;
  image.big_endian = obxlib::obx_big_endian(image.descriptor);
  return image;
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

// Opens the simulator on the program's descriptor (plus any simulator
// options), loads the program and creates the inferior with `program_args`.
inline Image prepare(const std::string &program, std::initializer_list<std::string> program_args,
                     std::initializer_list<std::string> sim_options = {}) {
  Image image = open_program(program);
  default_callback.init(&default_callback);
  sim_set_callbacks(&default_callback);
  std::vector<std::string> words{"sim"};
  words.insert(words.end(), sim_options);
  Args sim_args(words);
  EXPECT_EQ(sim_open(SIM_OPEN_STANDALONE, &default_callback, image.descriptor, sim_args.argv()), 1);
  EXPECT_EQ(sim_load(1, program.c_str(), image.descriptor, 0), SIM_RC_OK);
  Args args(program_args);
  EXPECT_EQ(sim_create_inferior(1, image.descriptor, args.argv(), nullptr), SIM_RC_OK);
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
