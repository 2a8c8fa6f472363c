// Names made to exhaust the demangler: deep nesting, text that doubles with
// every substitution, numbers out of range.  Each fails cleanly on a small
// thread stack; a long but honest name still demangles.
#include <gtest/gtest.h>

#include "demangle.h"
#include "obx.h"

#include <pthread.h>

#include <cstdlib>
#include <string>

namespace {

using namespace kest;

#if defined(__SANITIZE_ADDRESS__)
// Address sanitizer instrumentation enlarges stack frames, so those builds get 4 MiB where the
// others get 1 MiB.
constexpr std::size_t stack_size = 4u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t stack_size = 4u << 20;
#else
constexpr std::size_t stack_size = 1u << 20;
#endif
#else
constexpr std::size_t stack_size = 1u << 20;
#endif

// Carries the input to the thread and the outcome back. The status starts at -1, which differs
// from both 0 for failure and 1 for success, so a callback form that did not run is noticed.
struct request {
  std::string name;
  int options;
  std::string result;
  bool demangled = false;
  int callback_status = -1;
  std::size_t callback_bytes = 0;
};

void count_bytes(const char *, std::size_t length, void *opaque) { *static_cast<std::size_t *>(opaque) += length; }

// Runs both forms on the same name and stores what they give. The checks are left to the caller,
// which reads the request after joining the thread.
void *demangle_on_thread(void *arg) {
  auto *r = static_cast<request *>(arg);
  if (char *text = obxlib::obx_demangle(nullptr, r->name.c_str(), r->options)) {
    r->demangled = true;
    r->result = text;
    std::free(text);
  }
  r->callback_status = cplus_demangle_v3_callback(r->name.c_str(), r->options, count_bytes, &r->callback_bytes);
  return nullptr;
}

// Runs obx_demangle and the callback form on a thread with the small stack.
request run(const std::string &name, int options = zyx_v3_demangling | DEMANGLE_PARAMS) {
  request r{name, options, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, demangle_on_thread, &r), 0);
  // The request is a local that the thread writes to, so the join must come before it is read or
  // returned.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return r;
}

std::string repeated(const std::string &piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i)
    out += piece;
  return out;
}

void expect_failure(const std::string &name, const char *what) {
  request r = run(name);
  EXPECT_FALSE(r.demangled) << what;
  EXPECT_EQ(r.callback_status, 0) << what;
}

TEST(DemangleHostile, DeepNestingFails) {
  expect_failure("_Z1f" + std::string(50000, 'P') + "i", "nested pointers");
  // Each of the 20000 "1AI" pieces opens a template list, closed by the run of E; one more E
  // closes the list of f itself. The name is well formed and fails for its depth alone.
  expect_failure("_Z1fI" + repeated("1AI", 20000) + "i" + std::string(20000, 'E') + "Ev", "nested templates");
  expect_failure("_Z1f" + repeated("FP", 20000) + "i" + repeated("vE", 20000), "nested function types");
  // 20000 binary operators in prefix form need 20001 operands, hence the one extra literal.
  expect_failure("_Z1fILi1EEvPA" + repeated("pl", 20000) + repeated("Li1E", 20001) + "_i", "nested expressions");
  expect_failure("_Z" + repeated("Z", 20000) + "1fv" + repeated("E1x", 20000), "nested local names");
  expect_failure("_Z1fIiEv" + repeated("A_", 20000) + "i", "nested arrays");
}

// Each parameter is a template of two copies of the one before: the 41st
// would print 2^40 times the first.
TEST(DemangleHostile, TextDoubledBySubstitutionsFails) {
  // Here "1A" becomes S_ and A<A, A> becomes S0_. Step i of the loop adds a template of two copies
  // of entry S<i>_, which in turn becomes the entry used by step i + 1.
  std::string fixed = "_Z1f1AIS_S_E";
  // Substitution numbers use base 36 with capital letters: 10 gives "A", 35 gives "Z" and 36 gives
  // "10". The do loop makes 0 come out as "0", not as an empty string.
  auto base36 = [](int n) {
    std::string digits;
    do {
      int d = n % 36;
      digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
      n /= 36;
    } while (n > 0);
    return digits;
  };
  for (int i = 0; i < 40; ++i)
    fixed += "S_IS" + base36(i) + "_S" + base36(i) + "_E";
  request r = run(fixed);
  EXPECT_FALSE(r.demangled);
  EXPECT_EQ(r.callback_status, 0);
  // What reached the callback before the failure stays under the limit.
  EXPECT_LE(r.callback_bytes, std::size_t{1} << 20);
  // Eight doublings are still an honest name.
  std::string small = "_Z1f1AIS_S_E";
  // The same construction with 8 steps in place of 40, which shows that the pattern itself is
  // accepted and only its growth is refused.
  for (int i = 0; i < 8; ++i)
    small += "S_IS" + base36(i) + "_S" + base36(i) + "_E";
  EXPECT_TRUE(run(small).demangled);
}

TEST(DemangleHostile, OutOfRangeReferencesAndNumbersFail) {
  // References beyond the entries present, numbers too big for a long, a length longer than the
  // text left, negative numbers and names that break off. 9223372036854775807 still fits a 64-bit
  // long, but adding one to it would overflow.
  const char *names[] = {
      "_Z1fS_",
      "_Z1f1AS0_",
      "_Z1f1AS1_",
      "_Z1f1ASZZZZZZZZZZZZZZZZZZZZZZZZZZ_",
      "_Z1f1AS",
      "_Z1fIiEvT0_",
      "_Z1fIiEvT99999999999999999999999999_",
      "_Z1fIiEvT9223372036854775807_",
      "_Z1fIiEvTn1_",
      "_Z99999999999999999999999999999f",
      "_Z9223372036854775807f",
      "_Zn3abc",
      "_ZTv0_n99999999999999999999999999_N1A1fEv",
      "_ZTh99999999999999999999999999_N1A1fEv",
      "_ZTC1A99999999999999999999999999_1B",
      "_ZZ1fvE1x_99999999999999999999999999",
      "_ZGr99999999999999999999999999_a",
      "_ZGr9_abc",
      "_Z",
      "_",
  };
  for (const char *name : names) {
    request r = run(name);
    EXPECT_FALSE(r.demangled) << name;
  }
}

TEST(DemangleHostile, HundredThousandCharacterIdentifierDemangles) {
  std::string identifier(100000, 'x');
  // The length prefix covers exactly the identifier, and the final "v" is the empty parameter
  // list, printed as the two extra characters "()".
  request r = run("_Z100000" + identifier + "v");
  ASSERT_TRUE(r.demangled);
  EXPECT_EQ(r.result, identifier + "()");
  EXPECT_EQ(r.callback_status, 1);
  EXPECT_EQ(r.callback_bytes, identifier.size() + 2);
  request global = run("_GLOBAL__I_" + identifier);
  EXPECT_EQ(global.result, "global constructors keyed to " + identifier);
}

} // namespace
