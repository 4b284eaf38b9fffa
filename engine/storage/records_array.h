#pragma once
// The record cache of one table.
//
// Large mode keeps pages of CacheSize / 3 + 1 records (1,000 for a cache size
// of -1), but never more than fit in kMaxPageBytes, so that a record missed
// costs one small read; it is chosen whenever the cache is enabled and a
// page holds at least one record. It adds pages as the table is read or
// grows, up to as many as fit in a third of the physical memory that was
// free when the cache was made (never fewer than 50), and while the shared
// cache budget (record_cache_budget.h) has room: a table that fits is held
// whole, and past the budget each cache keeps kBudgetFloorPages pages.
// Small mode (cache disabled) keeps 25 one-record pages and leaves the
// batching to the write-behind log.
//
// When no more pages may be added, a page wanted for another page number
// takes the place of the least recently used unlocked page (recency is a
// count of uses, not wall time, so a burst of work never thrashes).
//
// The page holding the table's last record (the append page) is never given
// away. A pointer from RecordPtr or AppendRecord stays valid while its page
// is locked, otherwise only until the next call.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/qz_arrays.h"
#include "engine/storage/record_data_manager.h"
#include "engine/storage/record_environment.h"
#include "engine/storage/record_page.h"

namespace frim {

class TqzRecordsArray {
 public:
  static constexpr int32_t kLargeModeSlots = 50;  // the fewest pages large mode may hold
  static constexpr int32_t kMaxLargeModeSlots = 1 << 16;
  static constexpr int32_t kSmallModeSlots = 25;
  static constexpr int64_t kMaxPageBytes = 256 << 10;
  static constexpr int32_t kBudgetFloorPages = 8;

  // Takes the data manager's cache-disabled flag now; CacheDisabled() tells
  // which, so that a table whose setting changed recreates its cache.
  explicit TqzRecordsArray(TRecordsDataManager& data_manager,
                           TRecordsEnvironment env = TRecordsEnvironment::System());
  ~TqzRecordsArray();
  TqzRecordsArray(const TqzRecordsArray&) = delete;
  TqzRecordsArray& operator=(const TqzRecordsArray&) = delete;

  // The cached bytes of a record of the table (or of the append page).
  uint8_t* RecordPtr(int32_t record_no);
  // Adds the record after the table's last one, before the data manager
  // counts it; record may be null to fill the slot through the pointer.
  uint8_t* AppendRecord(const uint8_t* record);
  // After the data manager has lowered its record count: the last record
  // (number RecordCount()) takes record_no's place and its slot goes.
  void DeleteRecord(int32_t record_no);
  void LockRecordPage(int32_t record_no);
  void UnlockRecordPage(int32_t record_no);
  // A slot given to page page_number, empty; raises when every page but the
  // append page is locked and no page may be added.
  int32_t GetPageToUse(int32_t page_number);

  bool LargeMode() const { return large_mode_; }
  bool CacheDisabled() const { return cache_disabled_; }
  int32_t RecordsPerPage() const { return per_page_; }
  // The most pages the cache may hold.
  int32_t SlotCount() const { return slot_limit_; }
  // The pages made so far (at most SlotCount()).
  int32_t PagesMade() const { return static_cast<int32_t>(slots_.size()); }
  // -1 while none is chosen.
  int32_t AppendPageNumber() const;
  bool PageCached(int32_t page_number) const { return FindSlot(page_number) >= 0; }

 private:
  void Init();
  // Whether one more page may be made: under the slot limit, and within the
  // budget beyond the first few pages. Counts the page's bytes when it may.
  bool MayAddPage();
  // Makes a page. `counted`: MayAddPage() allowed it (and counted it when the
  // budget covers it); otherwise its bytes are counted here, over the limit.
  void AddPage(bool counted);
  void ReleaseBudget();
  void EnsureAppendPage();
  // GetPageToUse and LoadPage; a failed load leaves the slot unused.
  int32_t LoadIntoSlot(int32_t page_number);
  // The slot of a cached page, -1 when it is not cached.
  int32_t FindSlot(int32_t page_number) const;
  void MapPage(int32_t page_number, int32_t slot);
  // Takes a page out of the index; its slot may be reused at once.
  void Unmap(int32_t page_number, int32_t slot);

  TRecordsDataManager& data_manager_;
  TRecordsEnvironment env_;
  std::vector<std::unique_ptr<TRecordsPage>> slots_;
  std::vector<int32_t> unused_slots_;  // slots whose page holds no page number
  // The index: page number -> slot, -1 when the page is not cached. Page
  // numbers are dense (a table's pages from 0), so a plain list serves.
  std::vector<int32_t> page_slots_;
  uint64_t use_clock_ = 0;  // counts page uses; a page notes the count at its last use
  int32_t per_page_ = 1;
  uint64_t page_bytes_ = 0;
  uint64_t reserved_bytes_ = 0;  // counted against env_.cache_budget
  int32_t slot_limit_ = kSmallModeSlots;
  int32_t append_slot_ = -1;
  bool large_mode_ = false;
  bool cache_disabled_;
};

}  // namespace frim
