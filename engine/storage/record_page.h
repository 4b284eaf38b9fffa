#pragma once
// One page of the record cache: room for Capacity() consecutive records of a
// table, page number p holding records p * Capacity() onwards. Records are
// read from the data file, or from the write-behind log when it holds a newer
// copy, and decrypted for an encrypted table. Every access counts as a use
// and notes when it happened, by which the cache picks a page to reuse; a
// locked page is never picked. "When" is the tick count, or with a use clock
// the clock's next count (shared by the pages of one cache, so that the
// order of uses is exact however fast they come).

#include <cstdint>
#include <vector>

#include "engine/storage/record_data_manager.h"
#include "engine/storage/record_environment.h"

namespace frim {

class TRecordsPage {
 public:
  // env, and use_clock when given, must outlive the page.
  TRecordsPage(TRecordsDataManager& data_manager, const TRecordsEnvironment& env, uint64_t* use_clock = nullptr);
  TRecordsPage(const TRecordsPage&) = delete;
  TRecordsPage& operator=(const TRecordsPage&) = delete;

  void SetMaxRecordCount(int32_t count);
  // The record's bytes; raises when the page does not hold it.
  uint8_t* GetRecordPtr(int32_t record_no);
  // One more record at the end, filled from record unless it is null.
  uint8_t* AppendRecord(const uint8_t* record);
  void CopyRecords(int32_t start_record_no, uint8_t* destination, int32_t count);
  void DeleteLastRecord();
  // Holds records first ... first + count - 1 afterwards; on failure none.
  void ReadRecords(int32_t first_record_no, int32_t count);
  // Page page_number with as many of its records as the table has.
  void LoadPage(int32_t page_number);
  // Page page_number with no records yet (-1: unused).
  void ResetPage(int32_t page_number);

  int32_t Capacity() const { return capacity_; }
  int32_t PageNumber() const { return page_number_; }
  int32_t FirstRecord() const { return first_record_; }
  int32_t RecordCount() const { return count_; }
  int64_t UseCount() const { return use_count_; }
  uint64_t LastUse() const { return last_use_; }

  void Lock() { ++lock_count_; }
  // An unlock without a lock leaves the page unlocked rather than owing a lock.
  void Unlock() {
    if (lock_count_ > 0) --lock_count_;
  }
  bool Locked() const { return lock_count_ > 0; }

 private:
  void Touch();
  uint64_t Now();
  void ReadRun(int32_t first_record_no, int32_t count, uint8_t* out);

  TRecordsDataManager& data_manager_;
  const TRecordsEnvironment& env_;
  uint64_t* use_clock_;
  int32_t record_size_;
  int32_t capacity_ = 0;
  std::vector<uint8_t> buffer_;
  int32_t first_record_ = 0;
  int32_t count_ = 0;
  int32_t page_number_ = -1;
  int64_t use_count_ = 0;
  uint64_t last_use_ = 0;
  int32_t lock_count_ = 0;
};

}  // namespace frim
