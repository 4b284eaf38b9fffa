/*
 * Copies a field value by the target's type, and provides TMaintenanceTable, a table object set up
 * like another table that can connect to that table's database on its own. TMaintenanceTable can
 * check that no dataset holds a table and can hold an engine operation until it is destroyed.
 * TableExists and CheckNotBusy call Connect themselves, and the destructor undoes things in order:
 * close, disconnect, then release the held operation. ReportProgress passes whole percents to the
 * table's OnProgress handler.
 */
#include "engine/access/table_copy.h"

#include <cmath>
#include <memory>
#include <vector>

#include "engine/access/database_manager.h"
#include "engine/dataset/field.h"
#include "engine/dataset/stream.h"
#include "engine/access/sql_table_keeper.h"
#include "engine/tables/data_manager.h"

namespace frim {

void AssignFieldValue(TField& source, TField& target) {
  // The target's type picks the source getter, so the source field converts its own value; for
  // example, a Smallint target reads the source through AsLargeInt.
  switch (target.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      target.SetAsString(source.AsString());
      return;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
      target.SetAsLargeInt(source.AsLargeInt());
      return;
    case ftBoolean:
      target.SetAsBoolean(source.AsBoolean());
      return;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      target.SetAsFloat(source.AsFloat());
      return;
    case ftDate:
    case ftTime:
    case ftDateTime:
      target.SetAsDateTime(source.AsDateTime());
      return;
    default:
      break;
  }
  if (IsBlobType(target.DataType())) {
    // BLOB values go stream to stream; bytes are copied only when the source value is not empty.
    std::unique_ptr<TStream> in = source.DataSet()->CreateBlobStream(source, bmRead);
    std::unique_ptr<TStream> out = target.DataSet()->CreateBlobStream(target, bmWrite);
    if (in->Size() > 0) out->CopyFrom(*in, 0);  // the whole value, from its start
    return;
  }
  // The raw copy happens only when type and size both match and the target has a positive data
  // size; in any other case nothing is written.
  if (source.DataType() == target.DataType() && source.Size() == target.Size() && target.DataSize() > 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(target.DataSize()));
    // When GetData returns false, target is left as it was.
    if (source.GetData(bytes)) target.SetData(std::span<const uint8_t>(bytes));
  }
}

TMaintenanceTable::TMaintenanceTable(const TFrimTable& like, const std::string& table_name) {
  SetSessionName(like.SessionName());
  SetDatabaseName(like.DatabaseName());
  SetDatabaseFileName(like.DatabaseFileName());
  SetInMemoryFlag(like.InMemory());
  SetCacheEnabled(like.CacheEnabled());
  SetPassword(std::string(like.Password()));
  SetTableName(table_name);
}

// Close comes before Disconnect, and held_ is reset last, so the operation stays held through both
// steps.
TMaintenanceTable::~TMaintenanceTable() {
  try {
    Close();
  } catch (const std::exception&) {
    // A table that cannot be closed cleanly is closed by the base anyway.
  }
  Disconnect();
  held_.reset();
}

void TMaintenanceTable::HoldOperation() {
  // Only one TOperation is ever created; later calls do nothing.
  if (!held_) held_ = std::make_unique<TOperation>(*this);
}

TFrimDatabaseManager& TMaintenanceTable::Connect() {
  // connected_ makes repeated Connect calls share one ConnectDatabase, matched by the single
  // ReleaseDatabase in Disconnect.
  if (!connected_) {
    ConnectDatabase();
    connected_ = true;
  }
  return *DatabaseManagerHandle();
}

void TMaintenanceTable::Disconnect() {
  if (!connected_) return;
  connected_ = false;
  ReleaseDatabase();
}

TFileStoreMode TMaintenanceTable::StoreMode() const {
  return InMemory() ? TFileStoreMode::kInMemory : TFileStoreMode::kNormal;
}

bool TMaintenanceTable::TableExists(const std::string& table_name) {
  // The table counts as existing when "<name>.dat" is in the database's store for this store mode.
  return Connect().FileExists(table_name + ".dat", StoreMode());
}

void TMaintenanceTable::CheckNotBusy(const std::string& table_name, const std::string& prefix) {
  TFrimDataManager& dm = DataManagerReleasingKept(table_name, &Connect());
  const bool busy = dm.DatasetCount() > 0;
  // The busy flag is read before the data manager is released, and the error is raised only after
  // the release.
  qzReleaseDataManager(dm);
  if (busy) throw Exception(prefix + " - Table is busy, table " + table_name);
}

bool ReportProgress(TFrimTable& table, double percent) {
  bool abort = false;
  // Percent is floored, so 66.67 is reported as 66.
  if (table.OnProgress) table.OnProgress(table, static_cast<int>(std::floor(percent)), abort);
  return abort;
}

}  // namespace frim
