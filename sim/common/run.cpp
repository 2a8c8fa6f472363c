// The command line, run [options] program [program args]: opens and checks
// the program file, drives the simulator through one run of it and turns
// the way the run stopped into the exit status.
#include "callback.h"
#include "kest-getopt.h"
#include "libkest.h"
#include "obx.h"
#include "remote-sim.h"
#include "safe-ctype.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace armsim {

namespace {

const char *myname;
SIM_DESC sd;
// The program's descriptor is never closed: it lives, reachable, until the
// process exits.
obxlib::obx *program_file;

// The simulator's own argument vector, ended by a null; its last word is
// overwritten with the program's byte order before the simulator opens.
char dash_e[] = "-E";
char set_later[] = "set-later";
char big_word[] = "big";
char little_word[] = "little";
std::vector<char *> sim_argv;
std::unique_ptr<char *, decltype(&kest::freeargv)> sim_words(nullptr, &kest::freeargv);

constexpr const char *usage_lines[] = {
    "Options:\n",
    "-a args         Pass `args' to simulator.\n",
    "-m size         Set memory size of simulator, in bytes.\n",
    "-t              Perform instruction tracing.\n",
    "                Note: Very few simulators support tracing.\n",
    "-v              Verbose output.\n",
    "\n",
    "program args    Arguments to pass to simulated program.\n",
    "                Note: Very few simulators support this.\n",
    "\nTarget specific options:\n",
};

[[noreturn]] void usage() {
  std::fprintf(stderr, "Usage: %s [options] program [program args]\n", myname);
  for (const char *line : usage_lines)
    std::fputs(line, stderr);
  sim_target_display_usage();
  std::exit(1);
}

void use_default_sim_argv(char *argv0) { sim_argv = {argv0, dash_e, set_later, nullptr}; }

bool all_space(const char *text) {
  for (; *text != '\0'; ++text)
    if (!kest::ISSPACE(static_cast<unsigned char>(*text)))
      return false;
  return true;
}

// -a ARGS: the driver's path, the words of ARGS, then -E set-later.  The
// path is never split; words that cannot be built leave the default.
void take_sim_args(char *argv0, const char *args) {
  char **words = nullptr;
  if (!all_space(args)) {
    words = kest::buildargv(args);
    if (words == nullptr) {
      use_default_sim_argv(argv0);
      return;
    }
  }
  sim_argv = {argv0};
  for (char **word = words; word != nullptr && *word != nullptr; ++word)
    sim_argv.push_back(*word);
  sim_argv.insert(sim_argv.end(), {dash_e, set_later, nullptr});
  sim_words.reset(words);
}

struct driver_flags {
  bool trace = false;
  bool verbose = false;
};

driver_flags parse_options(int argc, char **argv) {
  driver_flags flags;
  int c;
  while ((c = kest::getopt(argc, argv, "a:c:m:op:s:tv")) != -1) {
    switch (c) {
    case 'a':
      take_sim_args(argv[0], kest::optarg);
      break;
    case 'm':
      sim_size(std::atoi(kest::optarg));
      break;
    case 't':
      flags.trace = true;
      break;
    case 'v':
      flags.verbose = true;
      break;
    default:
      usage();
    }
  }
  return flags;
}

void cntrl_c(int) {
  if (sim_stop(sd) != 0)
    return;
  static const char quit[] = "Quit!\n";
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, quit, sizeof quit - 1);
  ::_exit(1);
}

void report_file_failure(const char *what, const char *name) {
  std::fprintf(stderr, "%s: %s %s: %s\n", myname, what, name, obxlib::obx_errmsg(obxlib::obx_get_error()));
}

// The program file, opened and recognised as an object file, or null after
// saying why.
obxlib::obx *open_program(const char *name) {
  obxlib::obx *abx = obxlib::obx_openr(name, nullptr);
  if (abx == nullptr) {
    report_file_failure("can't open", name);
    return nullptr;
  }
  if (!obxlib::obx_check_format(abx, obxlib::obx_object)) {
    report_file_failure("can't load", name);
    return nullptr;
  }
  return abx;
}

void run_once(bool trace) {
  void (*previous)(int) = std::signal(SIGINT, cntrl_c);
  if (trace) {
    while (sim_trace(sd) == 0) {
    }
  } else {
    sim_resume(sd, 0, 0);
  }
  std::signal(SIGINT, previous);
}

int exit_status(enum sim_stop reason, int sigrc) {
  if (reason == sim_running || reason == sim_polling)
    std::abort();
  if ((reason == sim_stopped || reason == sim_signalled) && sigrc != 0)
    std::fprintf(stderr, "program stopped with signal %d.\n", sigrc);
  return sigrc;
}

int driver_main(int argc, char **argv) {
  myname = kest::lbasename(argv[0]);
  use_default_sim_argv(argv[0]);
  default_callback.init(&default_callback);
  sim_set_callbacks(&default_callback);

  argc = sim_target_parse_command_line(argc, argv);
  const driver_flags flags = parse_options(argc, argv);
  argc -= kest::optind;
  argv += kest::optind;
  if (argc < 1)
    usage();
  const char *name = argv[0];
  if (flags.verbose)
    std::printf("%s %s\n", myname, name);

  obxlib::obx *abx = program_file = open_program(name);
  if (abx == nullptr)
    return 1;
  sim_argv[sim_argv.size() - 2] = obxlib::obx_big_endian(abx) ? big_word : little_word;

  sd = sim_open(SIM_OPEN_STANDALONE, &default_callback, abx, sim_argv.data());
  if (sd == 0 || sim_load(sd, name, abx, 0) == SIM_RC_FAIL ||
      sim_create_inferior(sd, abx, argv, nullptr) == SIM_RC_FAIL)
    return 1;

  run_once(flags.trace);

  enum sim_stop reason;
  int sigrc;
  sim_stop_reason(sd, &reason, &sigrc);
  if (flags.verbose)
    sim_info(sd, 0);
  sim_close(sd, 0);
  return exit_status(reason, sigrc);
}

}  // namespace

}  // namespace armsim

int main(int argc, char **argv) { return armsim::driver_main(argc, argv); }
