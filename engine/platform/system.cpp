/*
 * Linux versions of the small system services: clock_gettime for the tick count, /proc/meminfo for
 * available memory, getrandom for random bytes, and getpid for the process id.
 */
#include "engine/platform/system.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/platform/exception.h"

namespace frim {

uint64_t TickCount() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds are truncated, so 2 s and 999,999,999 ns give 2999 ms.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t AvailablePhysicalMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    // Skips the 13 characters of "MemAvailable:". The number after them is in kB and is scaled by
    // 1024 below.
    std::istringstream fields(line.substr(13));
    uint64_t kib = 0;
    std::string unit;
    if (!(fields >> kib)) return 0;
    fields >> unit;
    return unit == "kB" || unit.empty() ? kib * 1024u : kib;
  }
  return 0;
}

void RandomBytes(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked or fail with EINTR, so the loop continues until
    // the span is full.
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw EOSError(std::string("RandomBytes - the system could not supply random bytes: ") +
                         std::strerror(error),
                     error);
    }
    done += static_cast<size_t>(n);
  }
}

uint32_t RandomUInt32() {
  uint8_t bytes[4];
  RandomBytes(bytes);
  // Byte 0 becomes the lowest byte, whatever the host byte order.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

}  // namespace frim
