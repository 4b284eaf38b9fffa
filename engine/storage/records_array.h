#pragma once
// The record cache of one table.
//
// Large mode keeps up to 50 pages of CacheSize / 3 + 1 records (1,000 for a
// cache size of -1), so a small table is held whole; it is chosen when the
// cache is enabled and both the slots and a third of the free physical
// memory can hold every record. Small mode keeps 25 one-record pages and
// leaves the batching to the write-behind log. Once a large-mode cache has
// had to give a page away for another, it drops to small mode for good at
// the next append that finds no page locked.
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
  static constexpr int32_t kLargeModeSlots = 50;
  static constexpr int32_t kSmallModeSlots = 25;

  // Takes the data manager's cache-disabled flag now; CacheDisabled() tells
  // which, so that a table whose setting changed recreates its cache.
  explicit TqzRecordsArray(TRecordsDataManager& data_manager,
                           TRecordsEnvironment env = TRecordsEnvironment::System());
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
  // append page is locked.
  int32_t GetPageToUse(int32_t page_number);

  bool LargeMode() const { return large_mode_; }
  bool CacheDisabled() const { return cache_disabled_; }
  int32_t RecordsPerPage() const { return per_page_; }
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }
  // -1 while none is chosen.
  int32_t AppendPageNumber() const;
  bool PageCached(int32_t page_number) const { return index_.Find(page_number) >= 0; }

 private:
  void Init(bool force_small);
  void Reconsider();
  void EnsureAppendPage();
  // GetPageToUse and LoadPage; a failed load leaves the slot unused.
  int32_t LoadIntoSlot(int32_t page_number);
  bool AnyPageLocked() const;

  TRecordsDataManager& data_manager_;
  TRecordsEnvironment env_;
  std::vector<std::unique_ptr<TRecordsPage>> slots_;
  TqzSortedIntArray index_;  // page number -> slot
  int32_t per_page_ = 1;
  int32_t append_slot_ = -1;
  bool large_mode_ = false;
  bool evicted_ = false;  // a page in use was given to another page number
  bool cache_disabled_;
};

}  // namespace frim
