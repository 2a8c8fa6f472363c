// Resuming after every kind of stop: a program that counts its own steps,
// stopped thousands of times at random points by a signal, by single steps
// and by its own breakpoints, ends exactly as a run stopped only by its
// breakpoints does.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

#include "semihosting/harness.h"

namespace {

using namespace semitest;

constexpr std::uint32_t STEPS = 200000; // as the program is built
constexpr unsigned RING_BYTES = 1024;
constexpr unsigned MAX_RESUMES = 2000000;

struct FinalState {
  std::array<std::uint32_t, 16> regs{};
  std::uint32_t cpsr = 0;
  std::array<unsigned char, RING_BYTES> ring{};
  bool exited = false;
};

struct Stops {
  unsigned signals = 0, traps = 0;
};

FinalState final_state(bool exited) {
  FinalState f;
  for (int n = 0; n < 16; ++n)
    f.regs[static_cast<std::size_t>(n)] = reg(n, false);
  f.cpsr = reg(25, false);
  sim_read(1, f.regs[8], f.ring.data(), RING_BYTES); // r8 holds the ring's address
  f.exited = exited;
  return f;
}

// Resumes until the program exits; `single_step` chooses, before each
// resume, whether it is a single step.
template <typename Choice>
FinalState run_to_exit(Choice single_step, Stops &stops) {
  for (unsigned resumes = 0; resumes < MAX_RESUMES; ++resumes) {
    sim_resume(1, single_step() ? 1 : 0, 0);
    enum sim_stop reason;
    int sigrc;
    sim_stop_reason(1, &reason, &sigrc);
    if (reason == sim_exited)
      return final_state(true);
    (sigrc == 2 ? stops.signals : stops.traps)++;
  }
  return final_state(false);
}

// The reference: a child process runs the prepared program, stopped only by
// its own breakpoints, and hands back its final state.
FinalState reference_run() {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    Stops stops;
    FinalState f = run_to_exit([] { return false; }, stops);
    ssize_t written = ::write(fds[1], &f, sizeof f);
    ::_exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  ::close(fds[1]);
  FinalState f;
  std::size_t got = 0;
  auto *bytes = reinterpret_cast<unsigned char *>(&f);
  for (ssize_t n; got < sizeof f && (n = ::read(fds[0], bytes + got, sizeof f - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(got, sizeof f);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return f;
}

void stop_on_signal(int) { sim_stop(1); }

TEST(Resume, EveryInstructionRunsOnceHoweverOftenTheRunIsStopped) {
  prepare("core_steps", {"steps"});
  const FinalState expected = reference_run();
  ASSERT_TRUE(expected.exited);
  EXPECT_EQ(expected.regs[4], STEPS);

  struct sigaction action {};
  action.sa_handler = stop_on_signal;
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  // A second thread stops the run at random moments through the handler,
  // which runs on the simulating thread.
  const pthread_t simulating = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    std::minstd_rand pause(7);
    std::atomic<unsigned> spin{0};
    while (!done.load()) {
      for (spin = pause() % 20000; spin.load(std::memory_order_relaxed) > 0;)
        spin.fetch_sub(1, std::memory_order_relaxed);
      ::pthread_kill(simulating, SIGUSR1);
    }
  });
  std::minstd_rand choice(13);
  Stops stops;
  const FinalState got = run_to_exit([&] { return choice() % 3 == 0; }, stops);
  done = true;
  stopper.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  ASSERT_TRUE(got.exited);
  EXPECT_EQ(got.regs, expected.regs);
  EXPECT_EQ(got.cpsr, expected.cpsr);
  EXPECT_TRUE(got.ring == expected.ring);
  EXPECT_GT(stops.signals, 0u);
  EXPECT_GT(stops.signals + stops.traps, 2000u);
}

} // namespace
