// Scratch files for the library's tests: a private directory per test that
// is removed afterwards, and small helpers to write and read files.
#ifndef TESTS_OBX_TEST_FILES_H
#define TESTS_OBX_TEST_FILES_H

#include <gtest/gtest.h>

#include "libobx.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

class ScratchDir : public testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/obx-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes contents to a file of that name in the directory; answers its path.
  std::string write_file(const std::string &name, const std::string &contents) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  static std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir;
};

// Bytes as lower-case hex digits, and hex digits (either case) as bytes.
inline std::string hex_of(const std::vector<obxlib::obx_byte> &bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (obxlib::obx_byte b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

inline std::vector<obxlib::obx_byte> bytes_of(const std::string &hex) {
  std::vector<obxlib::obx_byte> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<obxlib::obx_byte>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A descriptor opened by ordinary recognition on a file of the directory,
// closed at the end of the test.
class RecognisedFile : public ScratchDir {
protected:
  explicit RecognisedFile(std::string name) : file_name(std::move(name)) {}
  void TearDown() override {
    if (abx != nullptr)
      obxlib::obx_close(abx);
    ScratchDir::TearDown();
  }

  // Writes text as the file and recognises it.
  bool recognise(const std::string &text) {
    if (abx != nullptr)
      obxlib::obx_close(abx);
    path = write_file(file_name, text);
    return open_path(path);
  }
  bool open_path(const std::string &file) {
    abx = obxlib::obx_openr(file.c_str(), nullptr);
    return abx != nullptr && obxlib::obx_check_format(abx, obxlib::obx_object);
  }

  std::string file_name;
  obxlib::obx *abx = nullptr;
  std::string path;
};

#endif
