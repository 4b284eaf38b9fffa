#pragma once
// The memory the record caches of all open tables may hold together. A cache
// that wants another page asks for its bytes first; past the limit it reuses
// one of its own pages instead (each cache keeps a few pages whatever the
// budget says, so that a table can always be worked with). The limit is
// process-wide because the memory is: 512 MB unless set otherwise, which
// holds the tables of a business of many years. Past the budget a cache
// reuses only its own pages, so a table scanned over and over that is a
// little larger than what its cache may hold misses on every page.

#include <atomic>
#include <cstdint>

namespace frim {

class TRecordCacheBudget {
 public:
  static constexpr uint64_t kDefaultLimit = uint64_t{512} << 20;

  explicit TRecordCacheBudget(uint64_t limit = kDefaultLimit) : limit_(limit) {}
  TRecordCacheBudget(const TRecordCacheBudget&) = delete;
  TRecordCacheBudget& operator=(const TRecordCacheBudget&) = delete;

  // The budget of every table opened through the engine.
  static TRecordCacheBudget& Process();

  uint64_t Limit() const { return limit_.load(std::memory_order_relaxed); }
  // A lower limit takes effect as caches reuse pages; none is taken away.
  void SetLimit(uint64_t bytes) { limit_.store(bytes, std::memory_order_relaxed); }
  uint64_t Used() const { return used_.load(std::memory_order_relaxed); }

  // Counts the bytes as held when they fit under the limit.
  bool TryReserve(uint64_t bytes);
  // Counts them whatever the limit (a page made because every other page
  // of a cache is locked).
  void Reserve(uint64_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }
  void Release(uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> limit_;
  std::atomic<uint64_t> used_{0};
};

}  // namespace frim
