#pragma once
// For tests and fuzzing of search conditions: a table of one's own field and
// index definitions in a memory store, open through a data manager, with
// records added by a function that fills them through TFieldAccess.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/storage/memory_file_system.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_client.h"
#include "engine/tables/field_access.h"
#include "engine/tables/table_indexes.h"
#include "engine/tables/table_stores.h"

namespace frim::testing {

class TSearchTestTable {
 public:
  class Client : public TDataManagerClient {
   public:
    bool InMemory() const override { return false; }
    bool Temporary() const override { return false; }
    bool ReadOnly() const override { return false; }
    void SetReadOnly(bool) override {}
    std::string_view Password() const override { return {}; }
    bool Encrypted() const override { return false; }
  };

  TSearchTestTable(const TFieldDefs& fields, const TIndexDefs& indexes = TIndexDefs(), bool auto_indexes = false) {
    TFrimDataManager::SetPasswordCheckTime(0);
    Client creator;
    TFrimDataManager& made = qzGetDataManager("T", &stores_);
    made.CreateTable(creator, fields, indexes, 1000, auto_indexes);
    qzReleaseDataManager(made);
    dm_ = &qzGetDataManager("T", &stores_);
    if (dm_->ConnectDataset(client_) != kOpenOk) throw Exception("test table did not open");
  }
  ~TSearchTestTable() { qzDisconnectDataset(*dm_, client_); }
  TSearchTestTable(const TSearchTestTable&) = delete;
  TSearchTestTable& operator=(const TSearchTestTable&) = delete;

  TFrimDataManager& DataManager() { return *dm_; }
  TTableIndexes& Indexes() { return dynamic_cast<TTableIndexes&>(dm_->Indexes()); }
  int Field(const std::string& name) { return dm_->InternalGetFieldNo(name, true); }

  // Adds a record with every field NULL but those `fill` sets; its record number.
  int32_t Add(const std::function<void(TFieldAccess&)>& fill) {
    std::vector<uint8_t> record(static_cast<size_t>(dm_->RecordSize()));
    TFieldAccess access(dm_->Layout(), record);
    access.InitRecord(dm_->Header().LastAutoIncValue);
    fill(access);
    return dm_->Add(record);
  }

  std::vector<uint8_t> Record(int32_t record_no) {
    std::vector<uint8_t> record(static_cast<size_t>(dm_->RecordSize()));
    dm_->ReadRecord(record_no, record);
    return record;
  }

 private:
  TMemoryPlainFileSystem store_{"search"};
  TPlainTableFileStores stores_{store_};
  Client client_;
  TFrimDataManager* dm_ = nullptr;
};

}  // namespace frim::testing
