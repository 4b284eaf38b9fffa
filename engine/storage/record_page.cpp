/*
 * Keeps one cache page: a byte buffer with room for capacity_ records, where first_record_ and
 * count_ mark the consecutive records it currently holds. LoadPage and ReadRecords fill it, taking
 * each record from the buffer log when the log has a copy and reading the remaining runs straight
 * from the data file, then decrypting every record of an encrypted table. GetRecordPtr,
 * AppendRecord and DeleteLastRecord count as uses through Touch, which stamps last_use_ for the
 * cache's reuse choice. SetMaxRecordCount must come before any append or read, since the buffer
 * starts empty and capacity_ at zero.
 */
#include "engine/storage/record_page.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "engine/platform/exception.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/buffer_log.h"

namespace frim {
namespace {

// Opens the files of a table that keeps them closed, for one read, and
// closes them again however the read ends.
class TFilesOpenForRead {
 public:
  // opened_ is taken from KeepsFilesClosed() once, so the destructor closes the files exactly when
  // this constructor opened them, even if the setting changes during the read.
  explicit TFilesOpenForRead(TRecordsDataManager& dm) : dm_(dm), opened_(dm.KeepsFilesClosed()) {
    if (opened_) dm_.OpenFiles();
  }
  ~TFilesOpenForRead() {
    if (opened_) dm_.CloseFiles();
  }
  // Copying is deleted so that one opening is never closed twice.
  TFilesOpenForRead(const TFilesOpenForRead&) = delete;
  TFilesOpenForRead& operator=(const TFilesOpenForRead&) = delete;

 private:
  TRecordsDataManager& dm_;
  bool opened_;
};

// A non-empty span is the log's newer copy of the record; with no log, or no copy, the span is
// empty and the caller reads the record from the file.
std::span<const uint8_t> PendingCopy(TqzBufferLogArray* log, int32_t record_no) {
  return log ? log->Lookup(record_no) : std::span<const uint8_t>();
}

}  // namespace

TRecordsPage::TRecordsPage(TRecordsDataManager& data_manager, const TRecordsEnvironment& env, uint64_t* use_clock)
    : data_manager_(data_manager), env_(env), use_clock_(use_clock), record_size_(data_manager.RecordSize()) {}

// With a use clock each call advances the shared counter, so two uses within the same tick still
// get distinct, ordered stamps; the tick count alone can give ties.
uint64_t TRecordsPage::Now() { return use_clock_ ? ++*use_clock_ : env_.tick_count(); }

void TRecordsPage::Touch() {
  ++use_count_;
  last_use_ = Now();
}

void TRecordsPage::SetMaxRecordCount(int32_t count) {
  try {
    // A negative count acts as zero, and the size is multiplied in size_t rather than int32; for
    // example 334 records of 8 bytes give 2,672 bytes.
    buffer_.resize(static_cast<size_t>(std::max(count, 0)) * static_cast<size_t>(record_size_));
  } catch (const std::bad_alloc&) {
    throw Exception("TRecordsPage.SetMaxRecordCount - Unable to realloc memory.");
  } catch (const std::length_error&) {
    throw Exception("TRecordsPage.SetMaxRecordCount - Unable to realloc memory.");
  }
  capacity_ = std::max(count, 0);
  // Shrinking below the held records drops the tail, so count_ never exceeds capacity_.
  count_ = std::min(count_, capacity_);
}

uint8_t* TRecordsPage::GetRecordPtr(int32_t record_no) {
  // The use is counted before the range check, so even a lookup that raises counts. With
  // first_record_ 8 and count_ 2, only records 8 and 9 are found.
  Touch();
  if (record_no < first_record_ || record_no >= first_record_ + count_) {
    throw Exception("TRecordsPage.GetRecordPtr - Cannot find record");
  }
  return buffer_.data() + static_cast<size_t>(record_no - first_record_) * record_size_;
}

uint8_t* TRecordsPage::AppendRecord(const uint8_t* record) {
  if (count_ >= capacity_) throw Exception("TRecordsPage.AppendRecord - Page overflow.");
  // The slot is taken before count_ grows, so the new record is number first_record_ + old count_;
  // with a null record the slot keeps whatever bytes it held before.
  uint8_t* slot = buffer_.data() + static_cast<size_t>(count_) * record_size_;
  ++count_;
  if (record) std::memcpy(slot, record, static_cast<size_t>(record_size_));
  Touch();
  return slot;
}

void TRecordsPage::CopyRecords(int32_t start_record_no, uint8_t* destination, int32_t count) {
  // Unlike GetRecordPtr, a copy is not counted as a use.
  if (start_record_no < first_record_ || start_record_no >= first_record_ + count_) {
    throw Exception("TRecordsPage.CopyRecords - StartRecNo is not in this page.");
  }
  // Counted from the start record, so that a copy never runs past the page.
  if (first_record_ + count_ - start_record_no < count) {
    throw Exception("TRecordsPage.CopyRecords - Copy more records than available.");
  }
  // A zero or negative count copies nothing, but only once the start has been checked.
  if (count <= 0) return;
  std::memcpy(destination, buffer_.data() + static_cast<size_t>(start_record_no - first_record_) * record_size_,
              static_cast<size_t>(count) * record_size_);
}

void TRecordsPage::DeleteLastRecord() {
  if (count_ <= 0) throw Exception("TRecordsPage.DeleteLastRecord - Page is already empty.");
  // Only the count drops; the record's bytes stay in the buffer until they are overwritten.
  --count_;
  Touch();
}

void TRecordsPage::ReadRecords(int32_t first_record_no, int32_t count) {
  // The files are opened before the capacity check, so the guard closes them again even when that
  // check raises.
  TFilesOpenForRead files(data_manager_);
  // The check comes before negative counts are clamped to zero, so only a count above capacity_
  // raises.
  if (count > capacity_) throw Exception("TRecordsPage.ReadRecords - Cannot read so many records.");
  count = std::max(count, 0);
  // Until every record is in, the page holds none: a failed read must not
  // leave half-read bytes looking like records.
  first_record_ = first_record_no;
  count_ = 0;
  TqzBufferLogArray* log = data_manager_.BufferLog();
  const size_t size = static_cast<size_t>(record_size_);
  int32_t i = 0;
  while (i < count) {
    std::span<const uint8_t> pending = PendingCopy(log, first_record_no + i);
    if (!pending.empty()) {
      // A log copy shorter than a record fills only its own length of the slot.
      std::memcpy(buffer_.data() + i * size, pending.data(), std::min(size, pending.size()));
      ++i;
      continue;
    }
    // Records with no pending copy are read from the file in one run.
    int32_t end = i + 1;
    while (end < count && PendingCopy(log, first_record_no + end).empty()) ++end;
    ReadRun(first_record_no + i, end - i, buffer_.data() + i * size);
    i = end;
  }
  // Log copies are decrypted here too, so the log has to hold records as they are stored.
  if (data_manager_.Encrypted()) {
    for (int32_t r = 0; r < count; ++r) data_manager_.DecryptRecord(buffer_.data() + r * size);
  }
  // count_ is set only after every read and decryption has succeeded.
  count_ = count;
}

void TRecordsPage::ReadRun(int32_t first_record_no, int32_t count, uint8_t* out) {
  TAbstractFile* file = data_manager_.DataFile();
  const int64_t bytes = static_cast<int64_t>(count) * record_size_;
  // With a data offset of 64 and 8-byte records, record 4 starts at byte 64 + 4 * 8 = 96.
  const int64_t offset = data_manager_.DataOffset() + static_cast<int64_t>(first_record_no) * record_size_;
  if (!file) throw Exception("TAbstractFile.ReadBuffer - Stream read error");
  // The seek is skipped when the file already stands at the offset, as it does after a run just
  // before.
  if (file->GetPosition() != offset && file->Seek(offset, 0) != offset) {
    throw Exception("TAbstractFile.ReadBuffer - Stream read error");
  }
  // A short read raises, for example when the file ends inside the run.
  if (file->Read(out, bytes) != bytes) throw Exception("TAbstractFile.ReadBuffer - Stream read error");
}

void TRecordsPage::LoadPage(int32_t page_number) {
  page_number_ = page_number;
  // The use count starts over for the new page, and loading itself is not counted as a use.
  use_count_ = 0;
  const int32_t first = page_number * capacity_;
  // With capacity 4 and 10 records, page 2 starts at record 8 and reads min(4, 10 - 8) = 2
  // records; a page past the table's end gives a negative count, which ReadRecords treats as zero.
  ReadRecords(first, std::min(capacity_, data_manager_.RecordCount() - first));
}

void TRecordsPage::ResetPage(int32_t page_number) {
  page_number_ = page_number;
  use_count_ = 0;
  // The page is stamped as used now, so a page just given a number is not the next one taken for
  // reuse.
  last_use_ = Now();
  // Page -1 marks an unused page; it is placed at record 0.
  first_record_ = page_number < 0 ? 0 : page_number * capacity_;
  count_ = 0;
}

}  // namespace frim
