/*
 * Holds one process-wide byte budget. TryReserve claims bytes with a compare-and-swap loop, so two
 * callers cannot both take the last room under the limit.
 */
#include "engine/storage/record_cache_budget.h"

namespace frim {

TRecordCacheBudget& TRecordCacheBudget::Process() {
  static TRecordCacheBudget budget;
  return budget;
}

bool TRecordCacheBudget::TryReserve(uint64_t bytes) {
  uint64_t used = used_.load(std::memory_order_relaxed);
  do {
    if (used + bytes > Limit()) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

}  // namespace frim
