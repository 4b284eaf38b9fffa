/*
 * Checks the platform calls against what the operating system reports directly. It reads the tick
 * counter a thousand times without it going backwards, expects available memory between one
 * mebibyte and the sysconf total, and expects random output to fill whole buffers and vary between
 * calls. It also checks that the process identifier matches getpid.
 */
#include "engine/platform/system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <set>

namespace frim {
namespace {

TEST(System, TickCountNeverGoesBackwards) {
  uint64_t last = TickCount();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = TickCount();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(System, AvailableMemoryIsPlausible) {
  const uint64_t bytes = AvailablePhysicalMemory();
  EXPECT_GT(bytes, 1u << 20);
  // Total physical memory is page count times page size, both cast first so the product is
  // computed in 64 bits.
  const uint64_t total = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_LE(bytes, total);
}

TEST(System, RandomBytesFillTheWholeBufferAndDiffer) {
  std::array<uint8_t, 4096> a{}, b{};
  RandomBytes(a);
  RandomBytes(b);
  EXPECT_NE(a, b);
  // A large buffer left partly unfilled would show long zero runs.
  size_t zeros = 0;
  for (uint8_t v : a) zeros += v == 0;
  // Uniform bytes give about 16 zeros in 4096, so 64 leaves wide room while a half-filled buffer
  // would show thousands.
  EXPECT_LT(zeros, 64u);
  std::set<uint32_t> values;
  for (int i = 0; i < 32; ++i) values.insert(RandomUInt32());
  // More than 30 distinct values among 32 draws allows at most one repeat.
  EXPECT_GT(values.size(), 30u);
  RandomBytes({});  // empty span is fine
}

TEST(System, ProcessId) { EXPECT_EQ(CurrentProcessId(), static_cast<int>(getpid())); }

}  // namespace
}  // namespace frim
