#pragma once
// Small services of the operating system: a monotonic millisecond clock,
// memory available to the process, random bytes and the process id.

#include <cstddef>
#include <cstdint>
#include <span>

namespace frim {

// Milliseconds from an arbitrary fixed point; never goes backwards and does
// not wrap.
uint64_t TickCount();

// Bytes of physical memory available for new allocations without swapping
// (MemAvailable of /proc/meminfo), 0 when it cannot be told.
uint64_t AvailablePhysicalMemory();

// Cryptographically strong random bytes from the kernel. Raises EOSError
// when the kernel cannot supply them.
void RandomBytes(std::span<uint8_t> out);
uint32_t RandomUInt32();

int CurrentProcessId();

}  // namespace frim
