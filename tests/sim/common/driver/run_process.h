// Runs the real command-line executable as a child process and collects
// what it wrote on standard output and standard error and how it ended.
#ifndef TESTS_SIM_COMMON_DRIVER_RUN_PROCESS_H
#define TESTS_SIM_COMMON_DRIVER_RUN_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

struct run_outcome {
  int status = -1; // the exit status, or -1 when the child did not exit
  std::string out;
  std::string err;
};

// The command line of one child: argv[0] may differ from the executable's
// path, and the environment is the test's own without the variables that
// change parsing, plus the given extra entries.  Standard input is the
// test's own, or a pipe holding `input` when that is given.
struct run_request {
  run_request(std::vector<std::string> args_, std::vector<std::string> env_ = {},
              std::string argv0_ = RUN_EXECUTABLE)
      : args(std::move(args_)), env(std::move(env_)), argv0(std::move(argv0_)) {}
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string argv0;
  std::string input;
};

class child_process {
public:
  explicit child_process(const run_request &request) {
    if (::pipe(out_) != 0 || ::pipe(err_) != 0)
      return;
    std::vector<std::string> args{request.argv0};
    args.insert(args.end(), request.args.begin(), request.args.end());
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "POSIXLY_CORRECT=", 16) != 0 && std::strncmp(*e, "ZYXTARGET=", 10) != 0)
        env.emplace_back(*e);
    env.insert(env.end(), request.env.begin(), request.env.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The input is small: the pipe holds all of it before the child starts.
    int in[2] = {-1, -1};
    if (!request.input.empty() && ::pipe(in) == 0) {
      [[maybe_unused]] ssize_t written = ::write(in[1], request.input.data(), request.input.size());
      ::close(in[1]);
      posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
      posix_spawn_file_actions_addclose(&actions, in[0]);
    }
    posix_spawn_file_actions_adddup2(&actions, out_[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_[1], STDERR_FILENO);
    for (int fd : {out_[0], out_[1], err_[0], err_[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char *> argv = pointers(args);
    std::vector<char *> envp = pointers(env);
    if (::posix_spawn(&pid_, RUN_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0)
      ::close(in[0]);
    ::close(out_[1]);
    ::close(err_[1]);
  }
  ~child_process() {
    if (pid_ > 0)
      finish();
  }
  child_process(const child_process &) = delete;
  child_process &operator=(const child_process &) = delete;

  // Reads standard error until it holds the text; a child that closes it
  // first or stays silent for half a minute is killed.
  bool wait_for_error_output(const std::string &text) {
    pollfd ready{err_[0], POLLIN, 0};
    while (outcome_.err.find(text) == std::string::npos) {
      if (::poll(&ready, 1, 30000) != 1 || !read_some(err_[0], outcome_.err)) {
        signal(SIGKILL);
        return false;
      }
    }
    return true;
  }
  void signal(int number) { ::kill(pid_, number); }

  run_outcome finish() {
    if (pid_ <= 0)
      return outcome_;
    // Standard error is small in every test, so draining standard output
    // first cannot block the child on a full pipe.
    while (read_some(out_[0], outcome_.out)) {
    }
    while (read_some(err_[0], outcome_.err)) {
    }
    ::close(out_[0]);
    ::close(err_[0]);
    int wait_status = 0;
    if (::waitpid(pid_, &wait_status, 0) == pid_ && WIFEXITED(wait_status))
      outcome_.status = WEXITSTATUS(wait_status);
    pid_ = -1;
    return outcome_;
  }

private:
  static std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> result;
    for (std::string &s : strings)
      result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  }
  static bool read_some(int fd, std::string &into) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
      return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int out_[2] = {-1, -1};
  int err_[2] = {-1, -1};
  pid_t pid_ = -1;
  run_outcome outcome_;
};

inline run_outcome run_driver(const run_request &request) { return child_process(request).finish(); }

#endif
