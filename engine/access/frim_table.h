#pragma once
// TFrimTable: the table component — a TFrimDataSet on one table by name, with
// the table's maintenance: creating, deleting, renaming and emptying it,
// adding and deleting indexes, and saving an in-memory table.
//
// Maintenance of a whole table (create, delete, rename) needs a closed
// dataset and a table no other dataset holds. InMemory opens the table in the
// in-memory store; switching it off on an open table first saves the table to
// the database's store and drops the in-memory copy.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/access/frim_dataset.h"

namespace frim {

class TFrimTable : public TFrimDataSet {
 public:
  using TqzProgressEvent = std::function<void(TFrimTable& sender, int percent, bool& abort)>;

  TFrimTable();

  // The engine's version text.
  static constexpr const char* kCurrentVersion = "5.10 ";
  std::string CurrentVersion() const { return kCurrentVersion; }
  void SetCurrentVersion(const std::string&) {}

  // True while open; otherwise whether T.dat is in the store the table would
  // use (connecting the database for the test).
  bool Exists();

  // Reopens an open table; from true to false saves it first.
  void SetInMemory(bool in_memory);

  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool value) { store_defs_ = value; }

  // The table from FieldDefs and IndexDefs (an existing one is replaced).
  void CreateTable();
  void DeleteTable();
  void RenameTable(const std::string& new_name);
  // Deletes every record; the table may be open.
  void EmptyTable();
  // Needs an open table. desc_fields and case_ins_fields name the fields
  // that sort descending and ignore case (";"-separated).
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options = {},
                const std::string& desc_fields = "", const std::string& case_ins_fields = "");
  // A "$" index kept in memory only; its name.
  std::string CreateTemporaryIndex(const std::string& fields, const std::string& case_ins_fields = "",
                                   const std::string& desc_fields = "");
  void DeleteIndex(const std::string& name);
  // Copies an in-memory table to the database's store.
  void SaveTable();

  TqzProgressEvent OnProgress;

 private:
  // The data manager of the closed table, for maintenance; busy_operation
  // names the operation in the "Table is busy" error.
  TFrimDataManager& MaintenanceManager(const char* busy_operation);
  void ReleaseMaintenanceManager(TFrimDataManager& dm);
  void AfterIndexListChange(int current);

  bool store_defs_ = false;
};

}  // namespace frim
