#pragma once
// The index a table keeps when no index component is installed: its unique
// "@" index on the record-ID column, as a list sorted by record ID held in
// memory and built from the records when the table opens. It writes nothing
// to the index file.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/tables/table_maintenance.h"

namespace frim {

class TFrimDataManager;

class TRecordIdIndex : public TTableIndexMaintenance {
 public:
  explicit TRecordIdIndex(TFrimDataManager& data_manager) : dm_(data_manager) {}

  void CreateIndexes(const TIndexDefs& defs, bool auto_indexes) override;
  void LoadIndexes() override;
  void SaveIndexes(bool /*only_if_stale*/) override {}
  void FreeIndexes() override;
  void BuildUnbuiltIndexes() override {}
  int32_t RecordAdded(int32_t record_no, std::span<const uint8_t> record, int32_t current_index) override;
  void RecordModified(int32_t record_no, std::span<const uint8_t> old_record,
                      std::span<const uint8_t> new_record) override;
  bool RecordDeleted(int32_t record_no) override;
  bool RecordMoved(int32_t from, int32_t to) override;

  // The record number holding that record ID; -1 when none does.
  int32_t FindRecordId(int32_t record_id) const;
  // Record numbers in record-ID order.
  std::vector<int32_t> RecordNumbers() const;

 private:
  int32_t IdOf(std::span<const uint8_t> record) const;
  // Position of (id, record_no) in the sorted list, or -1.
  int32_t Position(int32_t id, int32_t record_no) const;

  TFrimDataManager& dm_;
  std::vector<std::pair<int32_t, int32_t>> sorted_;  // (record ID, record number)
  std::vector<int32_t> ids_;                         // record number -> record ID
};

}  // namespace frim
