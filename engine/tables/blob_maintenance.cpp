/*
 * Connects a data manager to its TFrimBlobStorage. Each create or load builds a new storage from
 * the manager's files, log, BLOB fields, version, compression and password. Record additions,
 * deletions and saves are forwarded, and every access refreshes the storage's files, log and
 * version first.
 */
#include "engine/tables/blob_maintenance.h"

#include "engine/platform/exception.h"
#include "engine/tables/data_manager.h"

namespace frim {

// BLOB field numbers are the indexes of BLOB-typed field headers in table order; their order fixes
// each field's ordinal in T.bif.
std::unique_ptr<TFrimBlobStorage> TBLOBStorageMaintenance::Make() {
  TBLOBStorageContext context;
  context.InfoFile = dm_.BLOBInfoFile();
  context.DataFile = dm_.BLOBDataFile();
  context.Log = dm_.BufferLog();
  const auto& fields = dm_.FieldHeaders();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (IsBlobType(fields[i].Type)) context.BLOBFieldNumbers.push_back(static_cast<int32_t>(i));
  }
  context.TableVersion = dm_.Header().Version;
  context.Compression = static_cast<TCompressionLevel>(dm_.Header().BLOBCompression);
  context.Encrypted = dm_.Encrypted();
  // The password is copied only for encrypted tables.
  if (context.Encrypted) context.Password = std::string(dm_.TablePassword());
  context.BlockSize = dm_.BLOBBlockSize();
  return std::make_unique<TFrimBlobStorage>(std::move(context));
}

// Refreshed on each call because the manager's log and files can change after the storage was
// made.
TFrimBlobStorage* TBLOBStorageMaintenance::Storage() {
  if (storage_) {
    // The log is made after the BLOB information is loaded, and files are
    // reopened when the table is: take them as they are now.
    storage_->SetLog(dm_.BufferLog());
    storage_->SetFiles(dm_.BLOBInfoFile(), dm_.BLOBDataFile());
    storage_->SetTableVersion(dm_.Header().Version);
  }
  return storage_.get();
}

TFrimBlobStorage& TBLOBStorageMaintenance::Required() {
  TFrimBlobStorage* storage = Storage();
  if (!storage) throw Exception("Error in TFrimDataManager - table \"" + dm_.TableName() + "\" has no BLOB storage open.");
  return *storage;
}

// The count is ignored: Make counts the BLOB field headers itself. Saving with no records empties
// both files.
void TBLOBStorageMaintenance::CreateEmpty(int32_t /*blob_field_count*/) {
  storage_ = Make();
  storage_->SaveBLOBInfo();
}

void TBLOBStorageMaintenance::Load() {
  storage_ = Make();
  storage_->LoadBLOBInfo();
}

int32_t TBLOBStorageMaintenance::BlockSize() const { return storage_ ? storage_->BlockSize() : 0; }

int32_t TBLOBStorageMaintenance::RecordCount() const { return storage_ ? storage_->RecordCount() : 0; }

// Records are removed from the end so that RemoveBLOBRecord, which moves the last record into the
// gap, never reorders the ones kept: from 5 records to 3 it removes 4, then 3.
void TBLOBStorageMaintenance::RemoveRecordsFrom(int32_t record_no) {
  TFrimBlobStorage& storage = Required();
  while (storage.RecordCount() > record_no) storage.RemoveBLOBRecord(storage.RecordCount() - 1);
  // A BLOB file behind its table (the records were written, the BLOB file
  // was not) gets empty values, so that the counts agree again.
  while (storage.RecordCount() < record_no) storage.qzAddBLOBRecord();
}

void TBLOBStorageMaintenance::RecordAdded(int32_t /*record_no*/) { Required().qzAddBLOBRecord(); }

void TBLOBStorageMaintenance::RecordDeleted(int32_t record_no, int32_t /*last*/) {
  Required().RemoveBLOBRecord(record_no);
}

void TBLOBStorageMaintenance::Save() { Required().SaveBLOBInfo(); }

// Every BLOB value is read and written back through WriteBLOBValue, which frees its old blocks and
// encodes it again.
void TBLOBStorageMaintenance::RewriteAllValues() {
  TFrimBlobStorage& storage = Required();
  const auto& fields = dm_.FieldHeaders();
  for (int32_t record = 0; record < storage.RecordCount(); ++record) {
    for (size_t field = 0; field < fields.size(); ++field) {
      if (!IsBlobType(fields[field].Type)) continue;
      const std::vector<uint8_t> value = storage.ReadBLOBValue(static_cast<int32_t>(field), record);
      storage.WriteBLOBValue(value, static_cast<int32_t>(field), record);
    }
  }
}

}  // namespace frim
