// Redirects a host descriptor (standard output or error) into a temporary
// file for the life of the object, so a test can read what was written.
#ifndef TESTS_SIM_COMMON_CAPTURE_H
#define TESTS_SIM_COMMON_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>

class FdCapture {
public:
  explicit FdCapture(int fd) : fd_(fd), file_(std::tmpfile()) {
    std::fflush(nullptr);
    saved_ = ::dup(fd_);
    ::dup2(::fileno(file_), fd_);
  }
  ~FdCapture() { restore(); }
  FdCapture(const FdCapture &) = delete;
  FdCapture &operator=(const FdCapture &) = delete;

  // What reached the descriptor so far, without flushing any stream.
  std::string raw() const {
    std::string text;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(::fileno(file_), buffer, sizeof buffer, at)) > 0; at += n)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  // Everything written, after flushing the streams.
  std::string text() const {
    std::fflush(nullptr);
    return raw();
  }

private:
  void restore() {
    if (saved_ < 0)
      return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    std::fclose(file_);
  }
  int fd_;
  std::FILE *file_;
  int saved_ = -1;
};

#endif
