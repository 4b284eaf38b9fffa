#pragma once
// What the comparing benchmarks share: wall and processor clocks, and
// running one side of a comparison in a forked child, so that each side's
// peak memory is its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The text a child sent back, and the child's peak resident memory.
struct ChildOutput {
  std::string text;
  long peak_kb = 0;
};

// Runs `produce` in a forked child and hands its text to the parent. A
// child that throws, or whose text does not arrive whole, ends the program
// with an error.
inline ChildOutput InChild(const std::function<std::string()>& produce) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  // Buffered output would otherwise be written by both processes.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int code = 0;
    std::string text;
    try {
      text = produce();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "failed: %s\n", e.what());
      code = 1;
    }
    if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) code = 1;
    close(fds[1]);
    _exit(code);
  }
  close(fds[1]);
  ChildOutput out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a benchmark child failed\n");
    std::exit(1);
  }
  out.peak_kb = usage.ru_maxrss;
  return out;
}

// The non-empty lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace bench
