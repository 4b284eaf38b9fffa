/*
 * Provides table-level operations on top of the dataset base: checking whether a table exists,
 * switching between the in-memory and the database store, and maintenance (create, delete, rename,
 * empty) plus index changes. Most public methods first build a TOperation on the table. Create,
 * delete and rename on a closed table go through MaintenanceManager, which connects the database
 * and fetches the table's data manager, refusing it if a dataset uses it. Each of those paths then
 * ends in ReleaseMaintenanceManager, on success or in a catch that rethrows, so the connection is
 * given back. In-memory tables are handled file by file over the extension list.
 */
#include "engine/access/frim_table.h"

#include <string_view>

#include "engine/access/database_manager.h"
#include "engine/dataset/fields.h"
#include "engine/access/sql_table_keeper.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/table_indexes.h"

namespace frim {

namespace {

// The files a table may own in a store, each named table name plus extension; the in-memory
// branches of SetInMemory, DeleteTable and RenameTable walk this list, so a file kind left out
// here is neither deleted nor renamed there.
constexpr std::string_view kTableFileExtensions[] = {".dat", ".idx", ".bif", ".bdf", ".col"};

}  // namespace

TFrimTable::TFrimTable() = default;

bool TFrimTable::Exists() {
  TOperation operation(*this);
  // An open table counts as existing without any store lookup; the database is only connected for
  // a closed one.
  if (Active()) return true;
  ConnectDatabase();
  bool exists = false;
  try {
    // The in-memory store is asked only when the table is in memory and no database file name is
    // set; an in-memory table with a database file name is looked up in the normal store. Example:
    // InMemory true and DatabaseFileName "" give kInMemory.
    const TStoreMode mode = InMemory() && DatabaseFileName().empty() ? TStoreMode::kInMemory : TStoreMode::kNormal;
    exists = DatabaseManagerHandle()->FileExists(TableName() + ".dat", mode);
  } catch (...) {
    // Gives back the connection taken by ConnectDatabase before the exception leaves, so a failed
    // lookup does not keep the database connected.
    ReleaseDatabase();
    throw;
  }
  ReleaseDatabase();
  return exists;
}

void TFrimTable::SetInMemory(bool in_memory) {
  TOperation operation(*this);
  if (in_memory == InMemory()) return;
  // On a closed table only the flag changes; the store is chosen at the next Open.
  if (!Active()) {
    SetInMemoryFlag(in_memory);
    return;
  }
  // The save must come before Close, while the in-memory data manager still exists; SaveTable
  // throws without a data manager or outside in-memory mode.
  if (!in_memory) SaveTable();
  Close();
  if (!in_memory) {
    // The in-memory copy goes once the table is in the database's store.
    ConnectDatabase();
    try {
      for (std::string_view ext : kTableFileExtensions) {
        const std::string name = TableName() + std::string(ext);
        if (DatabaseManagerHandle()->FileExists(name, TStoreMode::kInMemory)) {
          DatabaseManagerHandle()->DeleteFile(name, TStoreMode::kInMemory);
        }
      }
    } catch (...) {
      ReleaseDatabase();
      throw;
    }
    ReleaseDatabase();
  }
  // The flag is cleared only after the in-memory files are gone and before Open, so Open reads the
  // table from the database's store.
  SetInMemoryFlag(in_memory);
  Open();
}

// Connects the database and takes the table's data manager; if any dataset holds it, throws, e.g.
// busy_operation "InternalDeleteTable" gives "TFrimDataSet.InternalDeleteTable - Table is busy,
// table Customers". On success the caller must hand dm back through ReleaseMaintenanceManager.
TFrimDataManager& TFrimTable::MaintenanceManager(const char* busy_operation) {
  ConnectDatabase();
  try {
    TFrimDataManager& dm = DataManagerReleasingKept(TableName(), DatabaseManagerHandle());
    if (dm.DatasetCount() > 0) {
      throw Exception(std::string("TFrimDataSet.") + busy_operation + " - Table is busy, table " + TableName());
    }
    return dm;
  } catch (...) {
    // On any failure the connection is given back here and the caller never receives dm.
    ReleaseDatabase();
    throw;
  }
}

// Gives back in the reverse order of MaintenanceManager: the data manager first, then the database
// connection.
void TFrimTable::ReleaseMaintenanceManager(TFrimDataManager& dm) {
  qzReleaseDataManager(dm);
  ReleaseDatabase();
}

void TFrimTable::CreateTable() {
  TOperation operation(*this);
  if (Active()) {
    throw Exception("TFrimDataSet.InternalCreateTable - Cannot perform this operation on an open DataSet.");
  }
  TFrimDataManager& dm = MaintenanceManager("InternalCreateTable");
  try {
    // Checked after the manager is taken, so this throw passes through the catch that releases it.
    if (BLOBBlockSize() <= 0) throw Exception("TFrimDataSet.InternalCreateTable - BlobBlockSize must be > 0");
    // On disk an existing table is deleted first, so creating replaces it; an in-memory table
    // skips this step.
    if (!InMemory()) dm.DeleteTable();
    for (const auto& field : Fields()) {
      // Only data fields not already in FieldDefs are added, so persistent field objects become
      // columns without duplicating a definition; other field kinds get no column.
      if (field->FieldKind() != fkData || FieldDefs().IndexOf(field->FieldName()) >= 0) continue;
      FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
    dm.CreateTable(*this, FieldDefs(), IndexDefs(), CacheSize(), TFrimDataSet::AutoIndexes());
  } catch (...) {
    ReleaseMaintenanceManager(dm);
    throw;
  }
  ReleaseMaintenanceManager(dm);
}

void TFrimTable::DeleteTable() {
  TOperation operation(*this);
  if (Active()) throw Exception("Error in TFrimDataset.InternalDeleteTable - table is opened.");
  TFrimDataManager& dm = MaintenanceManager("InternalDeleteTable");
  try {
    // An in-memory table is deleted file by file in the in-memory store; a file that exists but
    // cannot be deleted stops the loop with an error, leaving the files before it already deleted.
    if (InMemory()) {
      // A manager that never opened the table works in the database's store.
      for (std::string_view ext : kTableFileExtensions) {
        const std::string name = TableName() + std::string(ext);
        if (DatabaseManagerHandle()->FileExists(name, TStoreMode::kInMemory) &&
            !DatabaseManagerHandle()->DeleteFile(name, TStoreMode::kInMemory)) {
          throw Exception("Error in TFrimDataManager.DeleteTable - " + name + " file cannot be deleted.");
        }
      }
    } else {
      dm.DeleteTable();
    }
  } catch (...) {
    ReleaseMaintenanceManager(dm);
    throw;
  }
  ReleaseMaintenanceManager(dm);
}

void TFrimTable::RenameTable(const std::string& new_name) {
  TOperation operation(*this);
  if (Active()) throw Exception("Error in TFrimDataset.InternalRenameTable - table is opened.");
  // The name is checked before any store access, so a refused name leaves the files and TableName
  // unchanged.
  CheckTableName(new_name);
  TFrimDataManager& dm = MaintenanceManager("InternalRenameTable");
  try {
    if (InMemory()) {
      // Each file keeps its extension under the new base name: renaming Customers to Clients turns
      // Customers.dat into Clients.dat.
      const std::string target = StripTableExtension(new_name);
      for (std::string_view ext : kTableFileExtensions) {
        const std::string name = TableName() + std::string(ext);
        if (DatabaseManagerHandle()->FileExists(name, TStoreMode::kInMemory)) {
          DatabaseManagerHandle()->RenameFile(name, target + std::string(ext), TStoreMode::kInMemory);
        }
      }
    } else {
      dm.RenameTable(StripTableExtension(new_name));
    }
  } catch (...) {
    ReleaseMaintenanceManager(dm);
    throw;
  }
  ReleaseMaintenanceManager(dm);
  // TableName changes only after the files are renamed and the manager is released; on failure the
  // old name stays.
  SetTableName(new_name);
}

void TFrimTable::EmptyTable() {
  TOperation operation(*this);
  // A closed table is opened, emptied by the open branch below and closed again on both paths, so
  // it ends as it began.
  if (!Active()) {
    Open();
    try {
      EmptyTable();
    } catch (...) {
      Close();
      throw;
    }
    Close();
    return;
  }
  if (ReadOnly()) throw Exception("Error in TFrimDataSet.InternalDelete - table is read only.");
  CheckBrowseMode();
  TFrimDataManager& dm = *DataManager();
  const bool auto_flush = dm.AutoFlush();
  // Auto-flush is off during the bulk delete and is put back to its earlier value on success and
  // on failure.
  dm.SetAutoFlush(false);
  try {
    // From the last record down, so that no record has to move.
    for (int32_t n = dm.RecordCount() - 1; n >= 0; --n) dm.qzDeleteRecord(CurrentIndex(), n);
  } catch (...) {
    dm.SetAutoFlush(auto_flush);
    // The visible list is rebuilt even after a failure, since some records may already be gone.
    InvalidateVisibleList();
    throw;
  }
  dm.SetAutoFlush(auto_flush);
  InvalidateVisibleList();
  // Moves to the start of the now empty table.
  First();
}

void TFrimTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                          const std::string& desc_fields, const std::string& case_ins_fields) {
  TOperation operation(*this);
  // Index changes check for a data manager rather than Active.
  if (!DataManager()) throw Exception("Error in TFrimDataset.InternalAddIndex - table is not opened.");
  Indexes().InternalAddIndex(name, fields, true, case_ins_fields, desc_fields, options);
  // Brings IndexDefs in line with the indexes the data manager now holds.
  RefreshIndexDefs();
}

std::string TFrimTable::CreateTemporaryIndex(const std::string& fields, const std::string& case_ins_fields,
                                             const std::string& desc_fields) {
  TOperation operation(*this);
  if (!DataManager()) throw Exception("Error in TFrimDataset.CreateTemporaryIndex - table is not opened.");
  std::string name = Indexes().CreateTemporaryIndex(fields, case_ins_fields, desc_fields);
  RefreshIndexDefs();
  return name;
}

void TFrimTable::DeleteIndex(const std::string& name) {
  TOperation operation(*this);
  if (!DataManager()) throw Exception("Error in TFrimDataset.InternalDeleteIndex - table is not opened.");
  // The current index is read before the delete, because deleting can shift the numbers of the
  // indexes after it; CurrentIndexAfterDelete maps the old number using the deleted one.
  const int current = CurrentIndex();
  const int deleted = Indexes().DeleteIndex(name, true);
  RefreshIndexDefs();
  AfterIndexListChange(CurrentIndexAfterDelete(current, deleted));
  // Deleting the index in use also clears IndexName, so the dataset no longer names it.
  if (deleted == current) ClearIndexName();
}

// Switches the dataset to the index number worked out by DeleteIndex.
void TFrimTable::AfterIndexListChange(int current) { ChangeCurrentIndex(current); }

void TFrimTable::SaveTable() {
  TOperation operation(*this);
  if (!DataManager()) throw Exception("TFrimDataset.InternalSaveTable - table is not opened.");
  // Saving only applies to a table in in-memory mode; on disk the data is already in the
  // database's store.
  if (!InMemory()) throw Exception("TFrimDataset.InternalSaveTable - table is not in in-memory mode.");
  DataManager()->SaveTable();
}

}  // namespace frim
