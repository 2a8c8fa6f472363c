// What a host command prints on its standard output, for tests that compare
// with the LLVM tools' listings.
#ifndef TESTS_OBX_SUPPORT_COMMAND_OUTPUT_H
#define TESTS_OBX_SUPPORT_COMMAND_OUTPUT_H

#include <cstdio>
#include <string>

namespace obx_test {

// The command's whole standard output; empty when it cannot be started.
inline std::string command_output(const std::string &command) {
  std::string text;
  if (std::FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

}  // namespace obx_test

#endif
