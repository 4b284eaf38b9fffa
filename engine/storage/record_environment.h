#pragma once
// The clock and the memory figure by which the record cache and the
// write-behind log decide: page ages, log age, cache mode and log budget,
// and the memory budget the record caches share.
// System() reads the platform's; tests hand in fixed ones.

#include <cstdint>
#include <functional>

#include "engine/platform/system.h"
#include "engine/storage/record_cache_budget.h"

namespace frim {

struct TRecordsEnvironment {
  std::function<uint64_t()> tick_count;        // milliseconds, never backwards
  std::function<uint64_t()> available_memory;  // bytes of free physical memory
  TRecordCacheBudget* cache_budget = nullptr;  // none: the caches grow by memory alone

  static TRecordsEnvironment System() {
    return {&frim::TickCount, &frim::AvailablePhysicalMemory, &TRecordCacheBudget::Process()};
  }
};

}  // namespace frim
