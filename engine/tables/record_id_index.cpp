/*
 * Keeps the record-ID index in memory as two views of the same data. sorted_ orders (record ID,
 * record number) pairs for lookup by ID, and ids_ maps each record number back to its ID so its
 * entry can be found again. LoadIndexes fills both from the data manager. The Record* callbacks
 * keep them in step as records are appended, rewritten, deleted, and moved from the end into a
 * freed slot.
 */
#include "engine/tables/record_id_index.h"

#include <algorithm>
#include <cstring>

#include "engine/platform/exception.h"
#include "engine/tables/data_manager.h"

namespace frim {

// The definitions are ignored; the index stays empty until LoadIndexes.
void TRecordIdIndex::CreateIndexes(const TIndexDefs& /*defs*/, bool /*auto_indexes*/) { FreeIndexes(); }

void TRecordIdIndex::FreeIndexes() {
  sorted_.clear();
  ids_.clear();
}

int32_t TRecordIdIndex::IdOf(std::span<const uint8_t> record) const {
  const int32_t offset = dm_.Layout().RecordIdOffset();
  if (record.size() < static_cast<size_t>(offset) + 4) throw Exception("TRecordIdIndex - record too short");
  int32_t id;
  std::memcpy(&id, record.data() + offset, 4);
  return id;
}

void TRecordIdIndex::LoadIndexes() {
  FreeIndexes();
  const int32_t count = dm_.RecordCount();
  std::vector<uint8_t> record(static_cast<size_t>(dm_.RecordSize()));
  ids_.reserve(static_cast<size_t>(count));
  sorted_.reserve(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    dm_.ReadRecord(n, record);
    const int32_t id = IdOf(record);
    ids_.push_back(id);
    sorted_.emplace_back(id, n);
  }
  // Pairs compare by ID, then by record number, so records sharing an ID sit in record-number
  // order.
  std::sort(sorted_.begin(), sorted_.end());
}

int32_t TRecordIdIndex::Position(int32_t id, int32_t record_no) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(id, record_no));
  if (it == sorted_.end() || *it != std::make_pair(id, record_no)) return -1;
  return static_cast<int32_t>(it - sorted_.begin());
}

int32_t TRecordIdIndex::RecordAdded(int32_t record_no, std::span<const uint8_t> record,
                                    int32_t current_index) {
  const int32_t id = IdOf(record);
  // Records are only appended: the new record number must equal the count already held.
  if (static_cast<size_t>(record_no) != ids_.size()) throw Exception("TRecordIdIndex - records out of step");
  ids_.push_back(id);
  const auto entry = std::make_pair(id, record_no);
  auto it = std::upper_bound(sorted_.begin(), sorted_.end(), entry);
  it = sorted_.insert(it, entry);
  // With a negative current index the caller gets the record number back; otherwise it gets the
  // new entry's position in ID order.
  return current_index < 0 ? record_no : static_cast<int32_t>(it - sorted_.begin());
}

void TRecordIdIndex::RecordModified(int32_t record_no, std::span<const uint8_t> old_record,
                                    std::span<const uint8_t> new_record) {
  const int32_t old_id = IdOf(old_record);
  const int32_t new_id = IdOf(new_record);
  // Only a changed ID moves the entry; other edits leave the index alone.
  if (old_id == new_id) return;
  const int32_t pos = Position(old_id, record_no);
  if (pos >= 0) sorted_.erase(sorted_.begin() + pos);
  const auto entry = std::make_pair(new_id, record_no);
  sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), entry), entry);
  ids_.at(static_cast<size_t>(record_no)) = new_id;
}

bool TRecordIdIndex::RecordDeleted(int32_t record_no) {
  if (record_no < 0 || static_cast<size_t>(record_no) >= ids_.size()) return false;
  const int32_t pos = Position(ids_[static_cast<size_t>(record_no)], record_no);
  // A record already removed has no entry left, so deleting it again returns false.
  if (pos < 0) return false;
  sorted_.erase(sorted_.begin() + pos);
  // The slot stays until the last record moves in (or is itself dropped).
  if (static_cast<size_t>(record_no) + 1 == ids_.size()) ids_.pop_back();
  return true;
}

bool TRecordIdIndex::RecordMoved(int32_t from, int32_t to) {
  // Only the last record may move, and only down into a lower slot. With records 0 to 2 and record
  // 0 deleted, moving 2 to 0 writes its ID into slot 0 and shrinks ids_ to two.
  if (from < 0 || static_cast<size_t>(from) + 1 != ids_.size() || to < 0 || to >= from) return false;
  const int32_t id = ids_[static_cast<size_t>(from)];
  const int32_t pos = Position(id, from);
  if (pos < 0) return false;
  sorted_.erase(sorted_.begin() + pos);
  const auto entry = std::make_pair(id, to);
  sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), entry), entry);
  ids_[static_cast<size_t>(to)] = id;
  ids_.pop_back();
  return true;
}

int32_t TRecordIdIndex::FindRecordId(int32_t record_id) const {
  // INT32_MIN as the record number puts the search before every entry with this ID, so the lowest
  // record number holding it is returned.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(record_id, INT32_MIN));
  return it != sorted_.end() && it->first == record_id ? it->second : -1;
}

std::vector<int32_t> TRecordIdIndex::RecordNumbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(sorted_.size());
  for (const auto& e : sorted_) numbers.push_back(e.second);
  return numbers;
}

}  // namespace frim
