#pragma once
// Pieces shared by ImportTable and RestructureTable: copying one field's
// value into a field of another type, a second table object on the database
// of a given table, and the progress report of a record-by-record copy.

#include <memory>
#include <string>

#include "engine/access/frim_table.h"
#include "engine/tables/table_stores.h"

namespace frim {

class TField;
class TFrimDatabaseManager;

// Writes source's value (not NULL) into target by target's type: strings as
// text, whole numbers as 64-bit integers, Booleans, floats, dates and times,
// BLOBs by copying the source's BLOB stream into a write stream of target.
// A value the target type cannot hold raises. Types outside these classes
// are copied as raw bytes when both fields have the same type and size, and
// skipped otherwise.
void AssignFieldValue(TField& source, TField& target);

// A TFrimTable on the same database and session as `like` (same store mode,
// cache setting and password), for maintenance that needs a second table
// object or the database's stores while `like` stays closed.
class TMaintenanceTable : public TFrimTable {
 public:
  explicit TMaintenanceTable(const TFrimTable& like, const std::string& table_name);
  ~TMaintenanceTable() override;

  // Connected to the database (not the table) until Disconnect or destruction.
  TFrimDatabaseManager& Connect();
  void Disconnect();
  TFileStoreMode StoreMode() const;
  bool TableExists(const std::string& table_name);
  // Raises prefix + " - Table is busy, table " + name when a dataset holds it.
  void CheckNotBusy(const std::string& table_name, const std::string& prefix);
  // Holds the engine lock (through the session) until destruction, so that
  // no other thread's dataset reaches the tables meanwhile.
  void HoldOperation();

 private:
  bool connected_ = false;
  std::unique_ptr<TOperation> held_;
};

// Reports percent through table.OnProgress; true when the handler asks to stop.
bool ReportProgress(TFrimTable& table, double percent);

}  // namespace frim
