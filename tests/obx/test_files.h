// Scratch files for the library's tests: a private directory per test that
// is removed afterwards, and small helpers to write and read files.
#ifndef TESTS_OBX_TEST_FILES_H
#define TESTS_OBX_TEST_FILES_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

#endif
