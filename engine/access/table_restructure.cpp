/*
 * Rebuilds a closed table under a new structure by creating a second table under a free temporary
 * name, copying every record into it with its record ID, then deleting the old table and renaming
 * the new one within one store commit. RestructureTable runs the steps in a fixed order: refuse an
 * open or busy table, open the source, create and open the target, fill it through CopyRecords,
 * close both, then SwapTables. CopyRecords pairs fields with MapFields and reads IDs with
 * RecordIdOf. Any failure before the swap drops the target through DropQuietly and rethrows with
 * kPrefix.
 */
#include "engine/access/table_restructure.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/access/database_manager.h"
#include "engine/access/frim_table.h"
#include "engine/access/table_copy.h"
#include "engine/dataset/field.h"
#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/dataset/name_compare.h"
#include "engine/platform/exception.h"
#include "engine/storage/abstract_file.h"
#include "engine/tables/data_manager.h"

namespace frim {

namespace {

// Every error raised once the target is being set up starts with this text, and the tests match
// messages against it.
constexpr const char* kPrefix = "Error in TFrimDataset.RestructureTable - ";

// The name the new table is built under: T_backup, else T_backup0, 1, ...
std::string TemporaryName(TMaintenanceTable& connection, const std::string& name) {
  std::string candidate = name + "_backup";
  // The counter starts at 0, so the second name tried is name_backup0; an existing table of that
  // name is skipped, never overwritten.
  for (int n = 0; connection.TableExists(candidate); ++n) candidate = name + "_backup" + std::to_string(n);
  return candidate;
}

// Deletes the half-made new table; the error that led here is the one to report.
void DropQuietly(TMaintenanceTable& target) {
  // Close comes first because a failed fill leaves the target open; exceptions from either step
  // are swallowed so the caller rethrows its own error.
  try {
    target.Close();
    target.DeleteTable();
  } catch (const std::exception&) {
  }
}

// For every field of the old table, its field in the new one (or null).
std::vector<std::pair<TField*, TField*>> MapFields(TFrimTable& source, TFrimTable& target) {
  std::vector<std::pair<TField*, TField*>> map;
  const TFields& from = source.Fields();
  const TFields& to = target.Fields();
  for (int i = 0; i < from.Count(); ++i) {
    TField& field = from[i];
    // Fields of any kind other than data are skipped.
    if (field.FieldKind() != fkData) continue;
    // A field of the same name wins over one at the same position.
    TField* match = target.FindField(field.FieldName());
    // Positional fallback: with old fields ID, Name, City and new ID, Name, Town, City has no
    // namesake, Town is not an old name, and both are strings, so City maps to Town.
    if (!match && i < to.Count()) {
      TField& candidate = to[i];
      if (candidate.FieldKind() == fkData && !source.FindField(candidate.FieldName()) &&
          candidate.DataType() == field.DataType()) {
        match = &candidate;
      }
    }
    // The record-ID column is carried by the record IDs themselves.
    if (match && match->DataType() != ftAutoInc && field.DataType() != ftAutoInc) map.emplace_back(&field, match);
  }
  return map;
}

// The record ID is the first four bytes of the bookmark; a shorter bookmark yields 0.
int32_t RecordIdOf(TFrimTable& table) {
  const TBookmark bookmark = table.GetBookmark();
  int32_t id = 0;
  if (bookmark.size() >= sizeof id) std::memcpy(&id, bookmark.data(), sizeof id);
  return id;
}

// Every record of source into target, in record-ID order, each with its ID.
void CopyRecords(TFrimTable& owner, TFrimTable& source, TFrimTable& target) {
  const std::vector<std::pair<TField*, TField*>> map = MapFields(source, target);
  const int count = source.RecordCount();
  // With four records the step is 25, so the handler sees 0, 25, 50 and 75 before each record; an
  // empty table makes no calls.
  const double step = count > 0 ? 100.0 / count : 0.0;
  double percent = 0;
  for (source.First(); !source.Eof(); source.Next()) {
    // A true result means the handler asked to stop, and the raised error aborts the whole copy.
    if (ReportProgress(owner, percent)) throw Exception("stopped by the progress handler.");
    percent += step;
    // A new record takes the last record ID + 1; only a gap needs setting.
    const int32_t id = RecordIdOf(source);
    // With source IDs 1, 3, 4, 5 only the record with ID 3 needs a call, since the last value is
    // then 1 and 1 + 1 is 2.
    if (id != target.DataManager()->Header().LastAutoIncValue + 1) target.SetNextAutoIncValue(id);
    target.Append();
    try {
      for (const auto& [from, to] : map) {
        if (!from->IsNull()) AssignFieldValue(*from, *to);
      }
      target.Post();
    } catch (...) {
      // The pending append is cancelled before the error propagates, so the target does not stay
      // in insert state.
      target.Cancel();
      throw;
    }
  }
  // A deleted last record (ID 6 in the tests) leaves the source's last value above the last copied
  // ID; taking the larger gives the next new record ID 7.
  const int32_t last = std::max(source.DataManager()->Header().LastAutoIncValue,
                                target.DataManager()->Header().LastAutoIncValue);
  target.SetNextAutoIncValue(last + 1);
}

// Replaces the old table's files by the new ones as one commit.
void SwapTables(TMaintenanceTable& connection, const std::string& name, const std::string& temporary) {
  TFrimDatabaseManager& manager = connection.Connect();
  // Commit is reached only after both the delete and the rename succeed.
  TStoreCommitGroup commit(manager.CommitStore(connection.StoreMode()));
  // Each data manager is held for exactly one operation and released on the failure path too
  // before rethrowing.
  TFrimDataManager& old_table = qzGetDataManager(name, &manager);
  try {
    old_table.DeleteTable();
  } catch (...) {
    qzReleaseDataManager(old_table);
    throw;
  }
  qzReleaseDataManager(old_table);
  TFrimDataManager& new_table = qzGetDataManager(temporary, &manager);
  try {
    new_table.RenameTable(name);
  } catch (...) {
    qzReleaseDataManager(new_table);
    throw;
  }
  qzReleaseDataManager(new_table);
  commit.Commit();
}

}  // namespace

// Replaces the contents of to with each definition's name, type, size, required flag and
// precision, in order.
void CopyFieldDefs(const TFieldDefs& from, TFieldDefs& to) {
  to.Clear();
  for (int i = 0; i < from.Count(); ++i) {
    const TFieldDef& d = from[i];
    to.Add(d.Name(), d.DataType(), d.Size(), d.Required()).SetPrecision(d.Precision());
  }
}

void CopyIndexDefs(const TIndexDefs& from, TIndexDefs& to, bool skip_record_id_indexes) {
  to.Clear();
  for (int i = 0; i < from.Count(); ++i) {
    const TIndexDef& d = from[i];
    // An empty name is kept; only a leading '@' is skipped.
    if (skip_record_id_indexes && !d.Name().empty() && d.Name()[0] == '@') continue;
    TIndexDef& copy = to.Add(d.Name(), d.Fields(), d.Options());
    copy.SetDescFields(d.DescFields());
    copy.SetCaseInsFields(d.CaseInsFields());
  }
}

void ReadRestructureDefs(TFrimTable& table, TFieldDefs& field_defs, TIndexDefs& index_defs) {
  const bool was_active = table.Active();
  // The table is opened only if it was closed, and that state is restored on both the success and
  // the error path.
  if (!was_active) table.Open();
  try {
    CopyFieldDefs(table.FieldDefs(), field_defs);
    index_defs.Clear();
    const TIndexDefs& indexes = table.IndexDefs();
    for (int i = 0; i < indexes.Count(); ++i) {
      const TIndexDef& d = indexes[i];
      // Both '@' and '$' names are left out here, while CopyIndexDefs can skip only '@' names.
      if (!d.Name().empty() && (d.Name()[0] == '@' || d.Name()[0] == '$')) continue;
      TIndexDef& copy = index_defs.Add(d.Name(), d.Fields(), d.Options());
      copy.SetDescFields(d.DescFields());
      copy.SetCaseInsFields(d.CaseInsFields());
    }
  } catch (...) {
    if (!was_active) table.Close();
    throw;
  }
  if (!was_active) table.Close();
}

void RestructureTable(TFrimTable& table, const TFieldDefs& field_defs, const TIndexDefs& index_defs,
                      bool encrypted, const std::string& password, TCompressionLevel blob_compression,
                      int32_t blob_block_size) {
  // The work runs on separate maintenance datasets, so the caller's dataset must be closed.
  if (table.Active()) throw Exception("Error in TFrimDataset.InternalRestructureTable - table is opened.");
  const std::string name = table.TableName();
  TMaintenanceTable connection(table, name);
  connection.HoldOperation();
  // A second dataset on the same table makes this raise "Table is busy", as the tests expect.
  connection.CheckNotBusy(name, "TFrimDataSet.InternalRestructureTable");

  // The old table, read with its own password.
  TMaintenanceTable source(table, name);
  source.Open();

  const std::string temporary = TemporaryName(connection, name);
  TMaintenanceTable target(table, temporary);
  CopyFieldDefs(field_defs, target.FieldDefs());
  // Indexes whose names begin with '@' are dropped from the requested definitions before creation.
  CopyIndexDefs(index_defs, target.IndexDefs(), true);
  target.SetEncrypted(encrypted);
  target.SetPassword(password);
  target.SetBLOBCompression(blob_compression);
  try {
    // A failure here, such as a block size of 0, closes the source and drops whatever was created.
    target.SetBLOBBlockSize(blob_block_size);
    target.CreateTable();
    target.Open();
  } catch (const std::exception& e) {
    source.Close();
    DropQuietly(target);
    throw Exception(kPrefix + std::string(e.what()));
  }

  try {
    CopyRecords(table, source, target);
    // Closing inside the try means a failed close also drops the target.
    source.Close();
    target.Close();
  } catch (const std::exception& e) {
    // The close is guarded separately so a second failure cannot replace the copy error.
    try {
      source.Close();
    } catch (const std::exception&) {
    }
    DropQuietly(target);
    throw Exception(kPrefix + std::string("error while saving data. Restructure aborted. ") + e.what());
  }

  try {
    SwapTables(connection, name, temporary);
  } catch (const std::exception& e) {
    throw Exception(kPrefix + std::string(e.what()));
  }

  // The dataset takes the new settings only after a successful swap, so an earlier failure leaves
  // its password and definitions unchanged.
  CopyFieldDefs(field_defs, table.FieldDefs());
  CopyIndexDefs(index_defs, table.IndexDefs(), true);
  table.SetEncrypted(encrypted);
  table.SetPassword(password);
  table.SetBLOBCompression(blob_compression);
  table.SetBLOBBlockSize(blob_block_size);
  // The final 100 is sent after the swap, and a stop request from it is ignored.
  ReportProgress(table, 100);
}

}  // namespace frim
