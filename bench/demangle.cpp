// Demangling speed: the 20,000 names of the demangler's test corpus, without
// their version suffixes, through cplus_demangle_v3 with parameter lists, its
// callback form and obx_demangle, and the C library's dynamic symbols through
// auto-style cplus_demangle; prints the best rate of several passes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demangle.h"
#include "obx.h"

namespace {

// The lines a command prints, each without a version suffix.
std::vector<std::string> names_from(const std::string &command) {
  std::vector<std::string> names;
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return names;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    names.push_back(line.substr(0, line.find('@')));
    line.clear();
  }
  pclose(pipe);
  return names;
}

void count_bytes(const char *, std::size_t length, void *opaque) { *static_cast<std::size_t *>(opaque) += length; }

// Best names per second over the passes; *demangled counts the successes of one pass.
template <typename Demangle>
double best_rate(const std::vector<std::string> &names, int passes, Demangle demangle, std::size_t *demangled) {
  double best = 0;
  for (int pass = 0; pass < passes; ++pass) {
    std::size_t ok = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string &name : names)
      ok += demangle(name.c_str()) ? 1 : 0;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    double rate = static_cast<double>(names.size()) / took.count();
    if (rate > best)
      best = rate;
    *demangled = ok;
  }
  return best;
}

} // namespace

int main() {
  std::vector<std::string> names =
      names_from(std::string("gzip -dc ") + SOURCE_DIR + "/tests/libkest/demangle/corpus.txt.gz");
  if (names.empty()) {
    std::printf("corpus not found\n");
    return 1;
  }
  const int passes = 10;
  std::size_t ok = 0;
  double v3 = best_rate(names, passes, [](const char *name) {
    char *text = kest::cplus_demangle_v3(name, kest::DEMANGLE_PARAMS);
    std::free(text);
    return text != nullptr;
  }, &ok);
  std::printf("cplus_demangle_v3, DEMANGLE_PARAMS      %6.2f M names/s (%zu of %zu demangled)\n", v3 / 1e6, ok,
              names.size());
  double callback = best_rate(names, passes, [](const char *name) {
    std::size_t bytes = 0;
    return kest::cplus_demangle_v3_callback(name, kest::DEMANGLE_PARAMS, count_bytes, &bytes) != 0;
  }, &ok);
  std::printf("cplus_demangle_v3_callback              %6.2f M names/s\n", callback / 1e6);
  double entry = best_rate(names, passes, [](const char *name) {
    char *text = obxlib::obx_demangle(nullptr, name, kest::DEMANGLE_PARAMS);
    std::free(text);
    return text != nullptr;
  }, &ok);
  std::printf("obx_demangle, DEMANGLE_PARAMS           %6.2f M names/s\n", entry / 1e6);

  // Most names a tool meets are plain C names, which every style refuses.
  std::vector<std::string> c_names =
      names_from("llvm-nm-19 -D --defined-only -j /lib/x86_64-linux-gnu/libc.so.6");
  if (c_names.empty()) {
    std::printf("C library symbols not found\n");
    return 1;
  }
  double plain = best_rate(c_names, passes * 10, [](const char *name) {
    char *text = kest::cplus_demangle(name, kest::auto_demangling | kest::DEMANGLE_PARAMS);
    std::free(text);
    return text != nullptr;
  }, &ok);
  std::printf("cplus_demangle, auto, C library names  %6.2f M names/s (%zu of %zu demangled)\n", plain / 1e6, ok,
              c_names.size());
  return 0;
}
