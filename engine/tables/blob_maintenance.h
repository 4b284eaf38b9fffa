#pragma once
// Keeps a table's BLOB storage in step with the data manager: made when the
// table is created or opened, told of every added and deleted record, saved
// when the table flushes. The default BLOB component of every data manager.

#include <memory>

#include "engine/tables/blob_storage.h"
#include "engine/tables/table_maintenance.h"

namespace frim {

class TFrimDataManager;

class TBLOBStorageMaintenance : public TTableBLOBMaintenance {
 public:
  explicit TBLOBStorageMaintenance(TFrimDataManager& data_manager) : dm_(data_manager) {}

  void CreateEmpty(int32_t blob_field_count) override;
  void Load() override;
  int32_t BlockSize() const override;
  int32_t RecordCount() const override;
  void RemoveRecordsFrom(int32_t record_no) override;
  void RecordAdded(int32_t record_no) override;
  void RecordDeleted(int32_t record_no, int32_t last) override;
  void Save() override;
  void Free() override { storage_.reset(); }
  void RewriteAllValues() override;

  // The storage with the data manager's current files and log; null while
  // the table is closed.
  TFrimBlobStorage* Storage();

 private:
  std::unique_ptr<TFrimBlobStorage> Make();
  TFrimBlobStorage& Required();

  TFrimDataManager& dm_;
  std::unique_ptr<TFrimBlobStorage> storage_;
};

}  // namespace frim
